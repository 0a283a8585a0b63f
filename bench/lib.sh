# Common start of the benchmark scripts that drive a bench_* program: builds it in the build folder
# (default build/), makes a work folder removed at exit and puts the application home inside it.
# Sets: build, bench (the program), work.
bench_start() { # TARGET [BUILD_DIR]
    cd "$(dirname "${BASH_SOURCE[1]}")/.."
    build=${2:-build}
    cmake --build "$build" --target "$1" >/dev/null
    bench="$(pwd)/$build/bench/$1"
    work=$(mktemp -d "${TMPDIR:-/tmp}/vx-$1-XXXXXX")
    trap 'rm -rf "$work"' EXIT
    export VANTORILEX_HOME="$work/home"
}
