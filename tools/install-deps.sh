#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need (run as root or with sudo).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# On a fresh machine unattended upgrades often hold the dpkg lock: wait for it (up to 10 minutes)
# instead of failing at once.
APT=(apt-get -o DPkg::Lock::Timeout=600)
$SUDO "${APT[@]}" update -qq
$SUDO "${APT[@]}" install -y -qq --no-install-recommends \
  build-essential g++ cmake pkg-config ccache clang-format \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  juce-modules-source libpng-dev libjpeg-dev zlib1g-dev libfreetype-dev libfontconfig-dev \
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libasound2-dev \
  libboost-filesystem-dev libeigen3-dev libspectra-dev \
  libxtst-dev libxdamage-dev libxfixes-dev xvfb xauth matchbox-window-manager \
  dpf-plugins-vst lsp-plugins-vst amsynth \
  binutils python3-numpy python3-pil fonts-liberation2 sox locales \
  xvfb xauth matchbox-window-manager xdotool imagemagick x11-utils strace rsync
# The patch-file tests check that numbers ignore a comma decimal locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
