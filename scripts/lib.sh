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

# The package manager's locks: on a freshly installed machine its own first updates often hold them
# while setup starts. VX_APT_LOCKS (tests) names other files.
vx_apt_locks=(${VX_APT_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
              /var/cache/apt/archives/lock})
# vx_lock_holder FILE: "PID (NAME)" of a process holding a lock on FILE; nothing when none does.
vx_lock_holder() {
    local dev ino pid
    dev=$(stat -L -c %d "$1" 2>/dev/null) || return 0
    ino=$(stat -L -c %i "$1")
    # /proc/locks names a file as MAJOR:MINOR:INODE, the device numbers in hex.
    pid=$(awk -v want="$(printf '%02x:%02x:%s' $(( (dev >> 8) & 0xfff )) \
              $(( (dev & 0xff) | ((dev >> 12) & 0xfff00) )) "$ino")" \
              '$2 != "->" && $6 == want { print $5; exit }' /proc/locks)
    [ -n "$pid" ] || return 0
    echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo gone))"
}
# vx_wait_for_apt: waits until no process holds the package manager's locks, saying once what it
# waits for; gives up after VX_APT_LOCK_TIMEOUT seconds (default 1800).
vx_wait_for_apt() {
    local said="" lock holder waited=0 limit=${VX_APT_LOCK_TIMEOUT:-1800}
    while :; do
        holder=""
        for lock in "${vx_apt_locks[@]}"; do
            holder=$(vx_lock_holder "$lock")
            [ -z "$holder" ] || break
        done
        [ -n "$holder" ] || return 0
        if [ -z "$said" ]; then
            echo "setup: waiting for the package manager: process $holder holds $lock" \
                 "(a fresh machine often installs its own updates first; up to ${limit} s)" >&2
            said=1
        fi
        if [ "$waited" -ge "$limit" ]; then
            echo "setup: the package manager stayed busy for ${limit} s (process $holder holds $lock);" \
                 "run setup again when it is done" >&2
            return 1
        fi
        sleep 1
        waited=$((waited + 1))
    done
}
# vx_apt ARGS...: apt-get once the locks are free; should another program take them in between, apt
# waits for them too instead of failing at once.
vx_apt() {
    vx_wait_for_apt
    ${sudo_cmd:-} apt-get -o DPkg::Lock::Timeout="${VX_APT_LOCK_TIMEOUT:-1800}" "$@"
}
