# Shared by scripts/run and scripts/test: installs the Debian packages the build and
# the tests need, skipping the ones already present. Sourced, not run.

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libjpeg-dev libtiff-dev libpng-dev zlib1g-dev libssl-dev
    libgtest-dev libbenchmark-dev
    qt6-base-dev qt6-webengine-dev qt6-image-formats-plugins qt6-translations-l10n
    xvfb xauth fonts-liberation2 xdg-utils libx11-dev libxcb1-dev
    libtomlplusplus-dev libcli11-dev libboost-math-dev gnuplot-nox
)
# Only the tests need these: Chromium for the pages, libtiff's tools, faketime to hold
# the engine's clock at a study run's seed, and the Python packages whose PSNR, SSIM and
# statistics the study's own are checked against.
TEST_PACKAGES=(chromium libtiff-tools faketime python3-skimage python3-scipy python3-statsmodels)
# Studies across machines: GNU parallel over a loopback sshd, a one-node Slurm, irace.
TEST_PACKAGES+=(parallel openssh-server slurmctld slurmd slurm-client munge r-cran-irace procps)
# Node.js may come from elsewhere with its own npm; Debian's are taken only when missing.
command -v node >/dev/null 2>&1 || TEST_PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || TEST_PACKAGES+=(npm)

install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        echo "==> packages: all present"
        return
    fi
    echo "==> installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

configure_and_build() {  # build_dir [extra cmake args...]
    local dir=$1
    shift
    echo "==> building in $dir"
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$(nproc)"
}
