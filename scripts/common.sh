# Shared set-up for scripts/test and scripts/run: install what is missing, configure, build.
# Sourced, not run.

SEALDOC_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the build and the tests need.
SEALDOC_PACKAGES=(
    cmake ninja-build g++ pkg-config
    zlib1g-dev libxml2-dev
    # Python 3 writes the SASLprep tables at build time (its standard library's Unicode 3.2
    # data); ICU's SASLprep profile is what the security tests compare them with.
    python3 libicu-dev
    # XXH3, the digest of each written object that the read-back check compares (header only).
    libxxhash-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    qpdf poppler-utils mupdf-tools
    clang-14 libclang-rt-14-dev
    # The layout check of the sources (scripts/check-format).
    clang-format-14
    qt6-base-dev fonts-dejavu-core xdg-utils
    # Remembered passwords in the system's secret store, and a real secret service for its tests.
    qtkeychain-qt6-dev gnome-keyring dbus dbus-bin
    # The Debian package: dpkg-shlibdeps for its dependencies, lintian, desktop-file-validate
    # and appstreamcli to check it, rsvg-convert to draw the icon's PNG sizes from its SVG.
    dpkg-dev lintian desktop-file-utils appstream librsvg2-bin
)

# What the Windows cross-build (scripts/test-windows) needs: MinGW-w64 with the posix thread
# model, zlib for it, GoogleTest's sources, Wine to run the programs, and qpdf to check them.
SEALDOC_WINDOWS_PACKAGES=(
    cmake ninja-build python3 libxxhash-dev
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 qpdf
)

# sealdoc_install_packages [PACKAGE...]: the packages named, or SEALDOC_PACKAGES.
sealdoc_install_packages() {
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${SEALDOC_PACKAGES[@]}")
    local missing=()
    local pkg
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# sealdoc_build BUILD_DIR [extra cmake arguments...]
sealdoc_build() {
    local dir="$1"
    shift
    cmake -S "$SEALDOC_ROOT" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" --parallel "$(nproc)"
}
