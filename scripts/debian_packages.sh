# Sourced by scripts/setup and bench/run: which Debian packages are missing,
# and their installation (as root, or through sudo).

# The names among those given that are not installed, on one line.
missing_packages() {
    local package missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    echo "${missing[*]}"
}

install_packages() {
    local run_as_root=()
    [ "$(id -u)" -eq 0 ] || run_as_root=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${run_as_root[@]}" apt-get update -qq
    "${run_as_root[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
