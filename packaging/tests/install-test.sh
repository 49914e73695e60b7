#!/usr/bin/env bash
# Installs a build into a temporary prefix, moves the installed tree, and uses it from an
# unrelated current folder: navdov on the example project (plug-in, language libraries, help and
# translation component found in their installed places, nothing loaded from the build tree),
# the version everywhere, and programs built against the object model by find_package and by
# pkg-config.
#   install-test.sh <build dir> <source dir> <version> <C++ compiler> [<sanitizer flags>]
set -euo pipefail
build="$(cd "${1:?build dir}" && pwd)"
source="$(cd "${2:?source dir}" && pwd)"
version="${3:?version}"
cxx="${4:?C++ compiler}"
sanitizer_flags="${5:-}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A prefix with a space: nothing may split or re-quote the installed paths.
"${CMAKE:-cmake}" --install "$build" --prefix "$work/first prefix" >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install"; }
"$source/cmake/check-runpath.sh" --relocatable "$work/first prefix"
# Moved after installation: the tree holds no path of its own prefix.
mv "$work/first prefix" "$work/moved prefix"
prefix="$work/moved prefix"
navdov="$prefix/bin/navdov"

cp -r "$source/examples/plant" "$work/plant"
mkdir "$work/elsewhere"
cd "$work/elsewhere"
# Only the installed tree may decide where things are.
unset NAVDOV_PLUGIN_DIR NAVDOV_LANG_DIR NAVDOV_HELP_DIR NAVDOV_COMPONENT_DIR LD_LIBRARY_PATH
export LC_ALL=C.UTF-8

nav="$work/plant/nav.xml"
"$navdov" new "$nav" --screens "$work/plant/Screens" || fail "navdov new"
"$navdov" validate "$nav" | grep -q ': valid$' || fail "navdov validate"
"$navdov" tree "$nav" | grep -q 'Boiler1' || fail "navdov tree shows no screens of a subfolder"
"$navdov" --lang de tree "$nav" | grep -q '^Navigationskonfiguration' ||
  fail "the German language library of the installed plug-in was not used"
[ "$("$navdov" help --path)" = "$prefix/share/navdov/help/dovnav/index.html" ] ||
  fail "help is not the installed one: $("$navdov" help --path)"

info="$("$navdov" info)"
grep -q "^Library: *$prefix/lib/NavDovConfig.so$" <<<"$info" || fail "plug-in not from the prefix"
for key in FileVersion ProductVersion; do
  grep -q "^$key: *$version$" <<<"$info" || fail "$key of the plug-in is not $version"
done
if "$navdov" --help 2>&1 | grep -q -- '--version'; then
  "$navdov" --version | grep -q "$version" || fail "navdov --version does not say $version"
fi

# The translation component, through the installed registry; every file the dynamic linker
# opens on the way must come from the prefix or the system.
"$navdov" set "$nav" / TranslationFile nav.csv
LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$navdov" translate "$nav" >/dev/null ||
  fail "navdov translate"
[ -s "$work/plant/nav.csv" ] || fail "the translation writer wrote no file"
loaded="$(sed -n 's/.*file=\(.*libdovtranslation\.so\) *\[.*/\1/p' "$work"/ld.* | head -n 1)"
[ -n "$loaded" ] && [ "$(realpath -m "$loaded")" = "$prefix/lib/libdovtranslation.so" ] ||
  fail "the translation component was not loaded from the prefix (${loaded:-not loaded})"
if grep -h "file=$build/" "$work"/ld.*; then
  fail "the installed navdov loaded files of the build tree"
fi

# Programs built against the installed object model.
"${CMAKE:-cmake}" -S "$source/packaging/tests/consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" -DEXPECTED_VERSION="$version" \
  -DSANITIZER_FLAGS="$sanitizer_flags" >"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "find_package(dovobjmodel)"; }
"${CMAKE:-cmake}" --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "building against the package config"; }
"$work/consumer/consumer" || fail "the program built with find_package"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion dovobjmodel)" = "$version" ] || fail "pkg-config version"
# pkg-config escapes the space of the prefix with a backslash, as a shell word would.
eval "pc_flags=($(pkg-config --cflags --libs dovobjmodel))"
read -r -a extra <<<"$sanitizer_flags"
"$cxx" -std=c++17 -Wall -Wextra -Werror "${extra[@]}" \
  "$source/packaging/tests/consumer/main.cpp" -o "$work/pc-consumer" "${pc_flags[@]}" \
  "-Wl,-rpath,$prefix/lib" || fail "building with pkg-config"
"$work/pc-consumer" || fail "the program built with pkg-config"
echo "installed tree works from $prefix"
