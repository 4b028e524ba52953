#!/usr/bin/env bash
# Include rules of the tree; fails listing every line that breaks one.
#   1. Code outside platform/ (tests aside) reaches Linux libraries only
#      through our layers: no header of SDL, GL, EGL, OpenAL, Bullet,
#      FFmpeg, sockets, dlopen, fontconfig, FreeType, Ogg/Vorbis, stb,
#      libpng or libjpeg, except the uses in the allow-list below.
#   2. No <strings.h> outside platform/: case-insensitive compares come from
#      the win32 layer (crtsecure.h).
#   3. No `#include "../...` anywhere: a folder reaches another only through
#      its include path (its public include/ folder, or the folder a target
#      adds on purpose), never by climbing out of its own.
set -u
root=${1:-.}
cd "$root" || exit 2

# Folders of our own code outside the platform layers.
folders=(common mesh gui quenlo engine tavmor launcher tools bench tests)
present=()
for f in "${folders[@]}"; do
  [ -d "$f" ] && present+=("$f")
done

# The allowed uses of a Linux library outside platform/: "file|header".
#   the music stream (and its decoder) decodes Ogg Vorbis with vorbisfile
#   itself;
#   the GUI library's fonts are FreeType faces;
#   four benchmarks compare a layer with the library under it (the GL
#   twins make their contexts in bench/raw_egl.h; the Present benchmark
#   makes its own X11 window through SDL);
#   the sound fixtures of the tests and the game are encoded with vorbisenc;
#   the test films and the game's sample film are encoded with libavcodec;
#   the launcher's background picture is encoded with stb's JPEG writer;
#   the text render mode's glyph image is drawn from a font with FreeType.
allowed=(
  "engine/audio/xaudio_ogg.h|vorbis/vorbisfile.h"
  "engine/audio/ogg_stream_decoder.h|vorbis/vorbisfile.h"
  "quenlo/src/gui_core_font.h|ft2build.h"
  "bench/bench_d3d9.cpp|EGL/egl.h"
  "bench/bench_d3d9.cpp|EGL/eglext.h"
  "bench/bench_d3d9.cpp|GL/glcorearb.h"
  "bench/bench_present.cpp|EGL/egl.h"
  "bench/bench_present.cpp|EGL/eglext.h"
  "bench/bench_present.cpp|GL/glcorearb.h"
  "bench/bench_present.cpp|SDL.h"
  "bench/bench_present.cpp|SDL_syswm.h"
  "bench/raw_egl.h|EGL/egl.h"
  "bench/raw_egl.h|EGL/eglext.h"
  "bench/bench_physics.cpp|LinearMath/btConvexHullComputer.h"
  "bench/bench_physics.cpp|btBulletDynamicsCommon.h"
  "bench/bench_video.cpp|libavcodec/avcodec.h"
  "bench/bench_video.cpp|libavformat/avformat.h"
  "bench/bench_video.cpp|libswscale/swscale.h"
  "tools/mkaudio/audiogen.cpp|vorbis/vorbisenc.h"
  "tools/mkbackground/mkbackground.cpp|stb_image_write.h"
  "tools/mkglyphs/mkglyphs.cpp|ft2build.h"
  "tools/mkfilm/filmgen.cpp|libavcodec/avcodec.h"
  "tools/mkfilm/filmgen.cpp|libavformat/avformat.h"
  "tools/mkfilm/filmgen.cpp|libavutil/channel_layout.h"
  "tools/mkfilm/filmgen.cpp|libswscale/swscale.h"
)

search() {
  local pattern=$1
  shift
  grep -rnE "$pattern" --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.c' \
    "$@" 2>/dev/null
}

failed=0
report() {
  if [ -n "$2" ]; then
    echo "$1"
    echo "$2"
    failed=1
  fi
}

library='#[[:space:]]*include[[:space:]]*<(SDL|GL/|GLES|EGL/|KHR/|AL/|al\.h|alc\.h|btBullet|Bullet|BulletCollision|BulletDynamics|LinearMath|libav|libsw|sys/socket|netinet/|arpa/|netdb\.h|fontconfig/|dlfcn|ft2build|freetype|vorbis/|ogg/|stb_|stb/|png\.h|jpeglib|turbojpeg)'
hits=$(search "$library" "${present[@]}" | grep -v '/tests/' | grep -v '^tests/' |
  awk -v list="$(printf '%s\n' "${allowed[@]}")" '
    BEGIN { n = split(list, entries, "\n") }
    {
      file = $0; sub(/:.*/, "", file)
      for (i = 1; i <= n; i++) {
        split(entries[i], e, "|")
        if (e[1] == file && index($0, "<" e[2] ">") > 0) next
      }
      print
    }' || true)
report "Linux library headers included outside platform/:" "$hits"

report "<strings.h> outside platform/:" "$(search '#[[:space:]]*include[[:space:]]*<strings\.h>' "${present[@]}" || true)"

report "Includes that climb out of their folder:" \
  "$(search '#[[:space:]]*include[[:space:]]*"\.\./' platform "${present[@]}" || true)"

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "includes: ok"
