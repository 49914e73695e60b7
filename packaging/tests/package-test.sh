#!/usr/bin/env bash
# Makes the Debian package of a build with CPack and checks it without installing it: its
# fields, that it holds the installed layout, and that the tree unpacked from it runs the
# example project from an unrelated current folder.
#   package-test.sh <build dir> <source dir> <version>
set -euo pipefail
build="$(cd "${1:?build dir}" && pwd)"
source="$(cd "${2:?source dir}" && pwd)"
version="${3:?version}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

"${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=("$work"/out/*.deb)
[ ${#deb[@]} -eq 1 ] && [ -f "${deb[0]}" ] || fail "cpack made no single .deb: ${deb[*]}"

[ "$(dpkg-deb -f "${deb[0]}" Package)" = navdov ] || fail "package name"
[ "$(dpkg-deb -f "${deb[0]}" Version)" = "$version" ] || fail "package version"
dpkg-deb -f "${deb[0]}" Depends | grep -q 'libexpat1' ||
  fail "the dependencies on system libraries are missing: $(dpkg-deb -f "${deb[0]}" Depends)"

dpkg-deb -c "${deb[0]}" | awk '{print $NF}' >"$work/contents"
for path in \
  ./usr/bin/navdov \
  ./usr/lib/NavDovConfig.so \
  ./usr/lib/libdovobjmodel.so \
  ./usr/lib/libdovtranslation.so \
  ./usr/lib/lang/navdovconfig.en.so \
  ./usr/lib/lang/navdovconfig.de.so \
  "./usr/share/navdov/components/{7DEF68EB-3D6D-4987-AB80-76394AF137AD}.component" \
  ./usr/share/navdov/help/dovnav/index.html \
  ./usr/include/navdov/objmodel/DovXML.h \
  ./usr/lib/cmake/dovobjmodel/dovobjmodelConfig.cmake \
  ./usr/lib/pkgconfig/dovobjmodel.pc; do
  grep -qxF "$path" "$work/contents" || fail "the package does not hold $path"
done
if grep -E '_test|/tests?/|gtest' "$work/contents"; then
  fail "the package holds test files"
fi

dpkg-deb -x "${deb[0]}" "$work/root"
"$source/cmake/check-runpath.sh" --relocatable "$work/root"
cp -r "$source/examples/plant" "$work/plant"
mkdir "$work/elsewhere"
cd "$work/elsewhere"
unset NAVDOV_PLUGIN_DIR NAVDOV_LANG_DIR NAVDOV_HELP_DIR NAVDOV_COMPONENT_DIR LD_LIBRARY_PATH
"$work/root/usr/bin/navdov" new "$work/plant/nav.xml" --screens "$work/plant/Screens" ||
  fail "navdov of the package: new"
"$work/root/usr/bin/navdov" validate "$work/plant/nav.xml" | grep -q ': valid$' ||
  fail "navdov of the package: validate"
echo "package ${deb[0]##*/} holds a working tree"
