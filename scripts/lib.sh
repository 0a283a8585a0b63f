# Sourced by scripts/setup, scripts/run and scripts/test: runs setup when it has not completed here
# with the same settings. VX_BUILD_DIR (default build) names the build folder, VX_CMAKE_ARGS adds
# configure arguments, CC and CXX pick the compilers of a fresh build folder.
vx_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vx_build="$vx_root/${VX_BUILD_DIR:-build}"
# vx_setup_stamp run|test: what a completed setup of that kind depends on.
vx_setup_stamp() {
    { (cd "$vx_root" && sha256sum scripts/setup scripts/packages.txt &&
           if [ "$1" = test ]; then sha256sum scripts/packages-test.txt package-lock.json; fi)
      echo "$1 ${VX_CMAKE_ARGS:-} ${CC:-} ${CXX:-}"; } | sha256sum | cut -d' ' -f1
}
# vx_ensure_setup run|test [TARGET...]: sets up for running the program, or for everything (tests
# included; it also serves the program), when that has not been done; builds the targets (default:
# everything set up).
vx_ensure_setup() {
    local kind=$1
    shift
    local stamp="$vx_build/.setup-stamp"
    if grep -qxF "$(vx_setup_stamp test)" "$stamp" 2>/dev/null; then return; fi
    if [ "$kind" = run ] && grep -qxF "$(vx_setup_stamp run)" "$stamp" 2>/dev/null; then return; fi
    VX_SETUP_FOR=$kind "$vx_root/scripts/setup" "$@" >&2
}
