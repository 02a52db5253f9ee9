#!/usr/bin/env bash
# Builds Treadbox.app on a Mac with Apple Silicon (macOS 14 or later, Xcode's
# command-line tools, Homebrew): the window, treadbox-cli, libpalisade and
# lumenbridge, with Qt's frameworks and the libraries deployed into the
# bundle, ad hoc signed with the hardened runtime.
# Output: build-macos/Treadbox.app; its tests: ctest --preset macos.
#
# Written and checked on Linux only: scripts/check-macos.sh compiles the C++
# sources for arm64 macOS there, but this script has not run on a Mac yet.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(uname -s)" != Darwin ] || [ "$(uname -m)" != arm64 ]; then
  echo "scripts/build-macos.sh builds on a Mac with Apple Silicon; on Linux, scripts/check-macos.sh compiles the sources for it." >&2
  exit 2
fi

# The libraries, Qt 6 and the tools. Homebrew keeps curl, OpenSSL and
# libxml2 out of its shared prefix (macOS has its own), so every library's
# own prefix goes on CMake's and pkg-config's search paths.
libraries=(qt curl openssl@3 libxml2 libplist nlohmann-json cli11 googletest cpp-httplib)
tools=(cmake ninja pkgconf ccache llvm lld mingw-w64 makensis)
missing=()
for formula in "${libraries[@]}" "${tools[@]}"; do
  brew list --versions "$formula" >/dev/null || missing+=("$formula")
done
if [ ${#missing[@]} -gt 0 ]; then
  brew install --quiet "${missing[@]}"
fi
prefix_path=""
pkg_config_path=""
for formula in "${libraries[@]}"; do
  prefix=$(brew --prefix "$formula")
  prefix_path+="$prefix;"
  pkg_config_path+="$prefix/lib/pkgconfig:"
done
export TREADBOX_MACOS_PREFIX_PATH=${prefix_path%;}
export PKG_CONFIG_PATH=${pkg_config_path}${PKG_CONFIG_PATH:-}
# CFBundleVersion grows with every commit unless the caller names a number.
export TREADBOX_BUILD_NUMBER=${TREADBOX_BUILD_NUMBER:-$(git rev-list --count HEAD)}

# libpalisade (x86-64 Mach-O) and lumenbridge (Windows DLL) are cross-built
# as on Linux: the toolchain files and the test kit name LLVM 14's tools,
# whose parts Homebrew's LLVM and LLD play under those names; mingw-w64
# brings its own.
shims=$PWD/build-macos/tool-names
mkdir -p "$shims"
llvm=$(brew --prefix llvm)/bin
ln -sf "$llvm/clang" "$shims/clang-14"
ln -sf "$llvm/clang++" "$shims/clang++-14"
ln -sf "$(brew --prefix lld)/bin/ld64.lld" "$shims/ld64.lld-14"
for tool in llvm-ar llvm-ranlib llvm-install-name-tool llvm-objdump llvm-readobj llvm-nm; do
  ln -sf "$llvm/$tool" "$shims/$tool-14"
done
export PATH=$shims:$PATH

# Wine does not run on this Mac's build: its suites are configured with a
# stand-in and left out of the run (labels wine and real_wine).
wine_stand_ins=()
for tool in LUMEN_WINE LUMEN_WINEBOOT LUMEN_WINESERVER REAL_WINE REAL_WINE_BOOT REAL_WINE_SERVER; do
  wine_stand_ins+=("-D$tool=/usr/bin/false")
done
cmake --preset macos "${wine_stand_ins[@]}"
cmake --build --preset macos

app=build-macos/Treadbox.app
contents=$app/Contents
# Qt's frameworks and plugins, the QML modules that the window imports, and
# every library from Homebrew that either executable loads, with their
# load paths rewritten to the bundle's Frameworks.
"$(brew --prefix qt)/bin/macdeployqt" "$app" -qmldir=app/qml -executable="$contents/MacOS/treadbox-cli" -always-overwrite

# Ad hoc signature with the hardened runtime, from the inside out: the
# libraries and plugins, the command line, then the application with the
# entitlements of the window (resources/Treadbox.entitlements).
sign() { codesign --force --sign - --timestamp=none --options runtime "$@"; }
while IFS= read -r -d '' code; do
  sign "$code"
done < <(find "$contents/Frameworks" "$contents/PlugIns" -depth \( -name '*.dylib' -o -name '*.framework' \) -print0)
sign "$contents/MacOS/treadbox-cli"
sign --entitlements resources/Treadbox.entitlements "$app"
codesign --verify --deep --strict --verbose=2 "$app"
plutil -lint "$contents/Info.plist"
echo "Built $app (build $TREADBOX_BUILD_NUMBER)"
