# Shared by ./run and ./test: installs the Debian packages that are missing, then builds.

packages=(cmake ninja-build g++ qt6-base-dev qt6-qpa-plugins fonts-dejavu-core libsqlite3-dev sqlite3)
# ./test only: the format check, and ACL tools for the tests of files' permissions.
test_packages=(clang-format acl locales)
# The locales the tests run the command line under (letter case differs in Turkish and
# Azerbaijani).
test_locales=(en_US.UTF-8 de_DE.UTF-8 tr_TR.UTF-8 az_AZ.UTF-8)

generate_missing_locales() {
    local locale
    for locale in "$@"; do
        locale -a | grep -qix "${locale/UTF-8/utf8}" || localedef -i "${locale%%.*}" -f UTF-8 "$locale"
    done
}

install_missing() {
    local missing=()
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        "${sudo[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
            "${missing[@]}"
    fi
}

# configure_and_build DIR [extra cmake arguments...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}
