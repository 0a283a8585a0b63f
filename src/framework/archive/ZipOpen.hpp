#pragma once

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <string>

namespace vx {

// unzOpen64 and zipOpen64 open the archive with fopen and no close-on-exec flag, so a process
// started meanwhile would inherit it; these open it the same way with the flag.
unzFile unzOpenCloseOnExec(const std::string& path);
zipFile zipOpenCloseOnExec(const std::string& path, int append);

} // namespace vx
