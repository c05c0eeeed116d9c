#!/usr/bin/env bash
# Installs the Debian packages Orvi needs to build, run and test, when any is missing.
set -euo pipefail

ORVI_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-image-formats-plugins libgl-dev libjpeg62-turbo-dev libpng-dev libexif-dev libxcb1-dev liblcms2-dev
  qt6-svg-dev libheif-dev libjxl-dev libseccomp-dev libtiff-dev libavif-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox xdotool x11-utils imagemagick
  python3 libjpeg-turbo-progs fonts-dejavu-core
  fonts-wqy-microhei libgs-common
  dpkg-dev file desktop-file-utils appstream groff-base lintian
  clang libclang-rt-dev
)

"$(dirname "$0")/install-missing.sh" "${ORVI_PACKAGES[@]}"
