# Sourced by scripts/setup, scripts/run and scripts/test: runs setup when it has not completed here
# with the same settings. VX_BUILD_DIR (default build) names the build folder, VX_CMAKE_ARGS adds
# configure arguments, CC and CXX pick the compilers of a fresh build folder.
vx_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vx_build="$vx_root/${VX_BUILD_DIR:-build}"
vx_setup_stamp() {
    { (cd "$vx_root" && sha256sum scripts/setup scripts/packages.txt package-lock.json)
      echo "${VX_CMAKE_ARGS:-} ${CC:-} ${CXX:-}"; } | sha256sum | cut -d' ' -f1
}
# vx_ensure_setup [TARGET...]: what setup builds when it runs (default: everything).
vx_ensure_setup() {
    if [ ! -f "$vx_build/.setup-stamp" ] || [ "$(cat "$vx_build/.setup-stamp")" != "$(vx_setup_stamp)" ]; then
        "$vx_root/scripts/setup" "$@" >&2
    fi
}
