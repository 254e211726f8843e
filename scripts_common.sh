# Shared set-up for run.sh and test.sh: install missing Debian packages and
# configure/build the project. Sourced, not run.

# Debian packages the build and the tests need.
ORVANEL_PACKAGES="g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
64tass libpng-dev libcli11-dev qt6-base-dev libsdl2-dev xvfb xauth fonts-dejavu-core \
clang libclang-rt-14-dev valgrind"

orvanel_missing_packages() {
    missing=""
    for pkg in $ORVANEL_PACKAGES "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing="$missing $pkg"
    done
    echo "$missing"
}

# orvanel_install [extra packages...]: installs what is missing, or, when not
# root, prints the apt-get line that would and fails.
orvanel_install() {
    missing=$(orvanel_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get install -y --no-install-recommends$missing"
        return 1
    fi
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || true
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
}

# orvanel_build <build dir> [cmake options...]
orvanel_build() {
    dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja "$@" || return 1
    fi
    cmake --build "$dir" || return 1
}
