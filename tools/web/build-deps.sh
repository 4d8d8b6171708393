#!/usr/bin/env bash
# Builds the C and C++ libraries the web reader links, for WebAssembly, from Debian's own source
# packages at pinned versions, once, into build/web-deps/ (prefix/ holds the results; a stamp per
# package makes a second run reuse them). Needs Debian's emscripten (make deps) and root or sudo
# for the source lists. Emscripten's own port downloads are never used.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
DEPS="${WEB_DEPS_DIR:-$ROOT/build/web-deps}"
PREFIX="$DEPS/prefix"
JOBS="${JOBS:-4}"
SUDO=$([ "$(id -u)" = 0 ] || echo sudo)
# Debian's emscripten runs its JavaScript tools with the node on PATH; they need Debian's acorn.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

# Source package, pinned version, directory it unpacks to.
PACKAGES=(
  "zlib 1:1.2.13.dfsg-1 zlib-1.2.13.dfsg"
  "freetype 2.12.1+dfsg-5+deb12u4 freetype-2.12.1+dfsg"
  "libsdl2 2.26.5+dfsg-1 libsdl2-2.26.5+dfsg"
  "libsdl2-image 2.6.3+dfsg-1 libsdl2-image-2.6.3+dfsg"
  "libsdl2-ttf 2.20.1+dfsg-2 libsdl2-ttf-2.20.1+dfsg"
  "libsdl2-mixer 2.6.2+dfsg-2 libsdl2-mixer-2.6.2+dfsg"
  "pugixml 1.13-0.2 pugixml-1.13"
  "libzip 1.7.3-1 libzip-1.7.3"
)

command -v emcmake >/dev/null || { echo "build-deps: emscripten is missing (make deps)" >&2; exit 1; }

# Options per package: everything the reader does not use is off, so nothing else is needed.
options() {
  case "$1" in
    zlib) ;;
    freetype) echo -DFT_DISABLE_ZLIB=OFF -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
      -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON ;;
    libsdl2) echo -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF ;;
    libsdl2-image) echo -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
      -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_PNG_SAVE=OFF -DSDL2IMAGE_JPG_SAVE=OFF \
      -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF \
      -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF \
      -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF \
      -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_GIF=OFF ;;
    libsdl2-ttf) echo -DSDL2TTF_VENDORED=OFF -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_HARFBUZZ=OFF ;;
    libsdl2-mixer) echo -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
      -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF \
      -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_CMD=OFF ;;
    pugixml) echo -DPUGIXML_BUILD_TESTS=OFF ;;
    # CMake's size probes misread wasm32 under emscripten (9 bytes); its sizes are fixed.
    libzip) echo -DHAVE_SIZEOF_OFF_T=TRUE -DSIZEOF_OFF_T=8 -DHAVE_SIZEOF_SIZE_T=TRUE -DSIZEOF_SIZE_T=4 \
      -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF \
      -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
      -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF ;;
  esac
}

# The deb-src lines for the suites the machine already uses, once.
source_lists() {
  local list=/etc/apt/sources.list.d/morvane-deb-src.sources
  if ! apt-cache showsrc libsdl2 2>/dev/null | grep -q '^Version:'; then
    if [ ! -f "$list" ]; then
      printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
        "Suites: bookworm bookworm-updates" "Components: main" \
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | $SUDO tee "$list" >/dev/null
    fi
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  fi
}

mkdir -p "$DEPS/src" "$DEPS/stamps" "$DEPS/b" "$PREFIX"
start=$(date +%s)
lists_ready=0
for entry in "${PACKAGES[@]}"; do
  read -r name version dir <<<"$entry"
  stamp="$DEPS/stamps/$name-${version//:/_}"
  [ -f "$stamp" ] && continue
  if [ ! -d "$DEPS/src/$dir" ]; then
    [ "$lists_ready" = 1 ] || { source_lists; lists_ready=1; }
    (cd "$DEPS/src" && apt-get source -q "$name=$version" >/dev/null) || {
      echo "build-deps: apt-get source $name=$version failed (is the pinned version still in the archive?)" >&2
      exit 1
    }
  fi
  echo "build-deps: $name $version"
  rm -rf "$DEPS/b/$name"
  if [ "$name" = zlib ]; then
    # zlib's CMake file always adds its shared library and a Windows resource Debian strips;
    # its own configure script builds the static library alone.
    cp -a "$DEPS/src/$dir" "$DEPS/b/$name"
    (cd "$DEPS/b/$name" && emconfigure ./configure --static --prefix="$PREFIX" &&
      emmake make -j "$JOBS" libz.a && emmake make install) >"$DEPS/b/$name.build.log" 2>&1 ||
      { tail -30 "$DEPS/b/$name.build.log" >&2; exit 1; }
    touch "$stamp"
    continue
  fi
  # shellcheck disable=SC2046
  emcmake cmake -S "$DEPS/src/$dir" -B "$DEPS/b/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_FIND_ROOT_PATH="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF $(options "$name") \
    >"$DEPS/b/$name.configure.log" 2>&1 || { tail -30 "$DEPS/b/$name.configure.log" >&2; exit 1; }
  cmake --build "$DEPS/b/$name" -j "$JOBS" >"$DEPS/b/$name.build.log" 2>&1 &&
    cmake --install "$DEPS/b/$name" >>"$DEPS/b/$name.build.log" 2>&1 ||
    { tail -30 "$DEPS/b/$name.build.log" >&2; exit 1; }
  touch "$stamp"
done
# Header-only libraries, linked from the machine's Debian packages (nlohmann-json3-dev,
# libcli11-dev, libboost-dev) without the rest of its system headers.
mkdir -p "$PREFIX/include/header-only"
for dir in nlohmann CLI boost; do
  [ -d "/usr/include/$dir" ] || { echo "build-deps: /usr/include/$dir is missing (make deps)" >&2; exit 1; }
  ln -sfn "/usr/include/$dir" "$PREFIX/include/header-only/$dir"
done
echo "build-deps: ready in $PREFIX ($(($(date +%s) - start)) s)"
