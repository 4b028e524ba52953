#!/usr/bin/env bash
# Fails when code outside platform/ includes a Linux library's own header.
set -u
root=${1:-.}
cd "$root" || exit 2
pattern='#[[:space:]]*include[[:space:]]*<(SDL|GL/|EGL/|AL/|al\.h|alc\.h|btBullet|Bullet|BulletCollision|BulletDynamics|LinearMath|libav|sys/socket|netinet/|arpa/|fontconfig/|dlfcn)'
hits=$(grep -rnE "$pattern" --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
  engine quenlo tavmor launcher mesh gui common 2>/dev/null | grep -v '/tests/' || true)
if [ -n "$hits" ]; then
  echo "Linux library headers included outside platform/:"
  echo "$hits"
  exit 1
fi
echo "layering: ok"
