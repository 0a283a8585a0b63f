# Copies the receiving side's sources (FILES, relative to SOURCE_ROOT) under COPY_ROOT and puts the
# planted faults back into the copies with PATCH. Run by the build whenever a source or the patch
# changes; a patch that no longer fits stops the build, and leaves no copy behind to be built.
file(REMOVE_RECURSE ${COPY_ROOT})
foreach(relative IN LISTS FILES)
    get_filename_component(folder ${COPY_ROOT}/${relative} DIRECTORY)
    file(COPY ${SOURCE_ROOT}/${relative} DESTINATION ${folder})
endforeach()
execute_process(
    COMMAND ${PATCH_PROGRAM} -p1 --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
            -d ${COPY_ROOT} -i ${PATCH}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    file(REMOVE_RECURSE ${COPY_ROOT})
    message(FATAL_ERROR "The planted faults no longer fit the receiving side's sources: "
                        "renew ${PATCH} (how: its first lines).\n${output}")
endif()
# Newer than the sources and the patch, patched or not, so that the build takes them as made.
foreach(relative IN LISTS FILES)
    file(TOUCH ${COPY_ROOT}/${relative})
endforeach()
