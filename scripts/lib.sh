# Sourced by scripts/run and scripts/test: runs setup when it has not completed here.
vx_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vx_build="$vx_root/${VX_BUILD_DIR:-build}"
vx_ensure_setup() {
    local want
    want=$(cd "$vx_root" && sha256sum scripts/setup scripts/packages.txt package-lock.json | sha256sum | cut -d' ' -f1)
    if [ ! -f "$vx_build/.setup-stamp" ] || [ "$(cat "$vx_build/.setup-stamp")" != "$want" ]; then
        "$vx_root/scripts/setup" >&2
    fi
}
