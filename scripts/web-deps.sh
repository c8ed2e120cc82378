#!/usr/bin/env bash
# Builds the libraries of the browser version (SDL2, SDL2_ttf, SDL2_image, FreeType, Ogg,
# Vorbis, libsamplerate and OpenSSL's libcrypto) for WebAssembly from Debian's source packages,
# with Debian's emscripten, into a cached prefix outside the repository. Prints the prefix.
#
# The prefix is named after a hash of this recipe and of the compiler, so a changed recipe
# builds a new one and an unchanged one is reused (CI on the same machine builds nothing).
# Debian's own apt setup is left alone: the source lists live in a private folder.
#
#   scripts/web-deps.sh            build when missing, print the prefix
#   KEYFALL_WEB_CACHE=DIR          keep the prefixes under DIR (default ~/.cache/keyfall-web)
set -euo pipefail
cd "$(dirname "$0")/.."

SOURCES=(libsdl2 libsdl2-ttf libsdl2-image freetype libogg libvorbis libsamplerate openssl)
JOBS=${KEYFALL_WEB_JOBS:-5}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}   # Debian's emcc finds its modules there

for tool in emcc emcmake emar apt-get dpkg-source perl cmake; do
  if ! command -v "$tool" >/dev/null; then
    echo "web-deps: '$tool' is missing: run scripts/install-deps.sh (Debian packages emscripten, dpkg-dev)" >&2
    exit 3
  fi
done

CACHE=${KEYFALL_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/keyfall-web}
recipe_hash=$( (cat "$0"; emcc --version 2>/dev/null | head -1) | sha256sum | cut -c1-16)
PREFIX="$CACHE/$recipe_hash"
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

mkdir -p "$CACHE"
exec 9>"$CACHE/.lock"
flock 9   # a second build of the same recipe waits for the first and reuses it
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

started=$(date +%s)
WORK=$(mktemp -d "$CACHE/build-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
STAGE="$WORK/prefix"
mkdir -p "$STAGE/include" "$STAGE/lib" "$WORK/src" "$WORK/apt/lists/partial" "$WORK/apt/cache/archives/partial"
log() { echo "web-deps: $*" >&2; }

# Private apt state: the system's lists and sources are neither read nor changed.
cat >"$WORK/apt/sources.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOF
APT=(-o Dir::Etc::SourceList="$WORK/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
     -o Dir::State::Lists="$WORK/apt/lists" -o Dir::Cache="$WORK/apt/cache" -o Dir::State::Status=/dev/null -q)
log "reading Debian's source lists"
apt-get "${APT[@]}" update >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log" >&2; log "apt-get update failed"; exit 1; }

# Newest version first; when a mirror lacks its files (the security mirror answers 404 for some
# .dsc), the next older version is asked for.
cd "$WORK/src"
for pkg in "${SOURCES[@]}"; do
  got=""
  for version in $(apt-cache "${APT[@]}" showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -Vru); do
    if apt-get "${APT[@]}" source --download-only "$pkg=$version" >>"$WORK/apt.log" 2>&1; then
      got=$version
      break
    fi
  done
  [ -n "$got" ] || { cat "$WORK/apt.log" >&2; log "no source package $pkg could be fetched"; exit 1; }
  dsc=$(ls "${pkg}_${got#*:}.dsc")
  dpkg-source --no-check -x "$dsc" "$pkg" >/dev/null   # the files were checked against the signed lists
  echo "$pkg $got" >>"$STAGE/SOURCES"
  log "$pkg $got"
done

CMAKE_COMMON=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$STAGE"
              -DCMAKE_PREFIX_PATH="$STAGE" -DCMAKE_FIND_ROOT_PATH="$STAGE" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
              -DCMAKE_C_FLAGS="-O2" -DCMAKE_INSTALL_LIBDIR=lib -Wno-dev)
build_cmake() {  # folder, options...
  local dir=$1; shift
  log "building $dir"
  emcmake cmake -S "$WORK/src/$dir" -B "$WORK/build-$dir" "${CMAKE_COMMON[@]}" "$@" >"$WORK/$dir.log" 2>&1 &&
    cmake --build "$WORK/build-$dir" -j"$JOBS" >>"$WORK/$dir.log" 2>&1 &&
    cmake --install "$WORK/build-$dir" >>"$WORK/$dir.log" 2>&1 ||
    { tail -40 "$WORK/$dir.log" >&2; log "$dir failed"; exit 1; }
}

build_configure() {  # folder, options...
  local dir=$1; shift
  log "building $dir"
  (cd "$WORK/src/$dir" && emconfigure ./configure --host=i686-pc-linux-gnu --prefix="$STAGE" --libdir="$STAGE/lib" --disable-shared \
     --enable-static CFLAGS=-O2 PKG_CONFIG_PATH="$STAGE/lib/pkgconfig" "$@" && make -j"$JOBS" && make install) \
    >"$WORK/$dir.log" 2>&1 || { tail -40 "$WORK/$dir.log" >&2; log "$dir failed"; exit 1; }
}

build_openssl() {
  # Only libcrypto: the protected files' PBKDF2 and AES. Downloads go through the browser's fetch.
  log "building openssl (libcrypto)"
  (
    cd "$WORK/src/openssl"
    ./Configure linux-generic32 no-asm no-threads no-shared no-dso no-engine no-sock no-ui-console \
      no-tests no-afalgeng no-async no-secure-memory --prefix="$STAGE" --libdir=lib \
      CC=emcc AR=emar RANLIB=emranlib CFLAGS=-O2 &&
      make -j"$JOBS" build_generated &&
      make -j"$JOBS" libcrypto.a
  ) >"$WORK/openssl.log" 2>&1 || { tail -40 "$WORK/openssl.log" >&2; log "openssl failed"; exit 1; }
  cp "$WORK/src/openssl/libcrypto.a" "$STAGE/lib/"
  cp -r "$WORK/src/openssl/include/openssl" "$STAGE/include/"
}

# SDL's configuration is the long part (each of its many checks runs emcc): it runs beside the
# other libraries; SDL_ttf and SDL_image wait for both.
(
  trap - EXIT  # the work folder is the main script's to remove
  # The browser build has no threads: SDL's audio and events run on the page's one thread.
  build_cmake libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF
) &
sdl_job=$!
(
  trap - EXIT
  # (The host names any 32-bit target: these packages' config.sub predates wasm32; the compiler is emcc.)
  # Ogg's CMake measures its types in the linked program, whose strings sit in the .wasm beside
  # the .js it looks into: its own configure script measures them right.
  build_configure libogg
  build_cmake libvorbis -DBUILD_TESTING=OFF -DOGG_INCLUDE_DIR="$STAGE/include" -DOGG_LIBRARY="$STAGE/lib/libogg.a"
  build_cmake libsamplerate -DBUILD_TESTING=OFF -DLIBSAMPLERATE_EXAMPLES=OFF -DLIBSAMPLERATE_INSTALL=ON
  build_cmake freetype -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BROTLI=ON
  build_openssl
) &
rest_job=$!
sdl_ok=0 rest_ok=0
wait "$sdl_job" || sdl_ok=$?
wait "$rest_job" || rest_ok=$?
[ "$sdl_ok" -eq 0 ] && [ "$rest_ok" -eq 0 ] || exit 1
build_cmake libsdl2-ttf -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF
# PNG through the bundled stb_image and SVG through the bundled nanosvg: the game's only formats.
build_cmake libsdl2-image -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
  -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_PNG_SAVE=OFF -DSDL2IMAGE_SVG=ON \
  -DSDL2IMAGE_JPG=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF \
  -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF \
  -DSDL2IMAGE_XV=OFF

# Header-only libraries come from the Debian packages the desktop build uses already.
for dir in nlohmann spdlog fmt; do
  [ -d "/usr/include/$dir" ] || { log "/usr/include/$dir is missing: run scripts/install-deps.sh"; exit 3; }
  cp -r "/usr/include/$dir" "$STAGE/include/"
done

echo "$(( $(date +%s) - started )) s" >"$STAGE/BUILD_SECONDS"
touch "$STAGE/.complete"
rm -rf "$PREFIX"
mv "$STAGE" "$PREFIX"
log "built in $(cat "$PREFIX/BUILD_SECONDS") into $PREFIX"
echo "$PREFIX"
