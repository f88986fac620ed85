#!/usr/bin/env bash
# Installs everything quillon needs to build, run and test on Debian 12.
# Idempotent: a second run only checks and returns.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libtiff-dev libdeflate-dev libspdlog-dev libfmt-dev nlohmann-json3-dev
  libconcurrentqueue-dev libbamtools-dev zlib1g-dev libabsl-dev libre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libyaml-cpp-dev
  libcrypt-dev libsodium-dev
  python3 python3-venv python3-pip
  rclone bowtie samtools coreutils
  clang-format-16 clang-16 libclang-rt-16-dev
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing Debian packages: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Requirements are re-installed only when their files change.
stamp_of() { cat "$@" | sha256sum | cut -d' ' -f1; }

VENV="$ROOT/.venv"
if [ ! -x "$VENV/bin/python" ]; then
  echo "setup: creating $VENV"
  /usr/bin/python3 -m venv "$VENV"
fi
DEV_REQUIREMENTS=(scripts/requirements-dev.txt)
dev_stamp=$(stamp_of "${DEV_REQUIREMENTS[@]}")
if [ "$(cat "$VENV/.quillon-stamp" 2>/dev/null)" != "$dev_stamp" ]; then
  echo "setup: installing Python packages into $VENV"
  "$VENV/bin/pip" install -q --disable-pip-version-check -r scripts/requirements-dev.txt
  # The wheel ships versioned libraries; the linker wants the plain names.
  "$VENV/bin/python" -c "import pyarrow; pyarrow.create_library_symlinks()"
  echo "$dev_stamp" > "$VENV/.quillon-stamp"
fi

# The report scripts and MultiQC run with the default interpreter.
RUNTIME_REQUIREMENTS=(scripts/requirements-runtime.txt)
runtime_stamp=$(stamp_of "${RUNTIME_REQUIREMENTS[@]}")
runtime_stamp_file=/usr/local/share/quillon-runtime.stamp
if [ "$(cat "$runtime_stamp_file" 2>/dev/null)" != "$runtime_stamp" ]; then
  echo "setup: installing Python packages for /usr/bin/python3"
  as_root /usr/bin/python3 -m pip install -q --disable-pip-version-check --break-system-packages \
    --root-user-action=ignore -r scripts/requirements-runtime.txt
  as_root mkdir -p "$(dirname "$runtime_stamp_file")"
  echo "$runtime_stamp" | as_root tee "$runtime_stamp_file" >/dev/null
fi

# MultiQC's module for this program ("multiqc --module quillon") is a plugin
# package of the project, installed next to MultiQC. It is built from a copy
# so that the build leaves nothing behind in the source tree.
MULTIQC_PLUGIN=resources/multiqc_quillon
plugin_stamp=$(find "$MULTIQC_PLUGIN" -type f ! -path '*/__pycache__/*' -print0 | LC_ALL=C sort -z \
  | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
plugin_stamp_file=/usr/local/share/quillon-multiqc-plugin.stamp
if [ "$(cat "$plugin_stamp_file" 2>/dev/null)" != "$plugin_stamp" ] \
  || ! /usr/bin/python3 -c "import multiqc_quillon" 2>/dev/null; then
  echo "setup: installing the quillon MultiQC module for /usr/bin/python3"
  plugin_copy=$(mktemp -d)
  cp -r "$MULTIQC_PLUGIN" "$plugin_copy/"
  as_root /usr/bin/python3 -m pip install -q --disable-pip-version-check --break-system-packages \
    --root-user-action=ignore --no-deps "$plugin_copy/$(basename "$MULTIQC_PLUGIN")"
  rm -rf "$plugin_copy"
  as_root mkdir -p "$(dirname "$plugin_stamp_file")"
  echo "$plugin_stamp" | as_root tee "$plugin_stamp_file" >/dev/null
fi

# CellProfiler runs headless from a virtual environment of its own, with the
# exact packages of scripts/requirements-cellprofiler.txt installed without
# their own dependency lists (those name the desktop-only wxPython and
# mysqlclient). Each set of requirements gets its own venv-STAMP, and
# $CELLPROFILER_HOME/bin/cellprofiler is switched over to a new one only once
# it starts. That executable reads images through imageio only: the default
# Bio-Formats reader would fetch Java archives at run time.
# A failed install is reported and recorded in $CELLPROFILER_HOME/INSTALL_RESULT,
# and the setup goes on: runs then warn that CellProfiler cannot be found and
# have no CellProfiler columns.
CELLPROFILER_HOME=/opt/quillon-cellprofiler
CELLPROFILER_REQUIREMENTS=scripts/requirements-cellprofiler.txt
CELLPROFILER_LINK=/usr/local/bin/cellprofiler
setup_cellprofiler() {
  local result="$CELLPROFILER_HOME/INSTALL_RESULT" executable="$CELLPROFILER_HOME/bin/cellprofiler"
  local stamp venv launcher staged version
  stamp=$(stamp_of "$CELLPROFILER_REQUIREMENTS" | cut -c1-16)
  venv="$CELLPROFILER_HOME/venv-$stamp"
  launcher=$(printf '#!/bin/sh\n# CellProfiler headless, reading images through imageio only.\nexec %s/bin/cellprofiler --enable-readers imageio_reader "$@"' "$venv")
  if [ "$(cat "$CELLPROFILER_HOME/.quillon-stamp" 2>/dev/null)" != "$stamp" ] || [ ! -x "$venv/bin/cellprofiler" ]; then
    echo "setup: installing CellProfiler into $venv"
    as_root mkdir -p "$CELLPROFILER_HOME/bin"
    as_root rm -rf "$venv"
    if ! { as_root /usr/bin/python3 -m venv "$venv" \
      && as_root "$venv/bin/pip" install -q --disable-pip-version-check --no-deps \
        -r "$CELLPROFILER_REQUIREMENTS"; } >"$CELLPROFILER_HOME/install.log" 2>&1; then
      as_root rm -rf "$venv" "$executable"
      echo "failed: pip could not install $CELLPROFILER_REQUIREMENTS (see $CELLPROFILER_HOME/install.log)" \
        | as_root tee "$result" >/dev/null
      return 1
    fi
    echo "$stamp" | as_root tee "$CELLPROFILER_HOME/.quillon-stamp" >/dev/null
  fi
  # The launcher is checked by content: anything else found there (an older
  # install's, or another program) is replaced once the new one starts.
  if [ "$(cat "$executable" 2>/dev/null)" != "$launcher" ]; then
    staged=$(mktemp)
    printf '%s\n' "$launcher" >"$staged"
    as_root install -m 0755 "$staged" "$executable.new"
    rm -f "$staged"
    if ! version=$("$executable.new" --version 2>>"$CELLPROFILER_HOME/install.log"); then
      as_root rm -rf "$venv" "$executable" "$executable.new"
      echo "failed: the installed CellProfiler does not start (see $CELLPROFILER_HOME/install.log)" \
        | as_root tee "$result" >/dev/null
      return 1
    fi
    as_root mv -f "$executable.new" "$executable"
    as_root ln -sfn "$venv" "$CELLPROFILER_HOME/venv"
    # Earlier installs (of other requirements) are no longer used.
    as_root find "$CELLPROFILER_HOME" -mindepth 1 -maxdepth 1 -name 'venv-*' ! -name "venv-$stamp" -exec rm -rf {} +
    echo "cellprofiler $version" | as_root tee "$result" >/dev/null
  fi
  # Runs without --cellprofiler look it up on PATH; one found there already is left alone.
  if [ ! -e "$CELLPROFILER_LINK" ] && ! command -v cellprofiler >/dev/null 2>&1; then
    as_root ln -s "$executable" "$CELLPROFILER_LINK"
  fi
}
setup_cellprofiler || echo "setup: CellProfiler could not be installed ($(cat "$CELLPROFILER_HOME/INSTALL_RESULT" 2>/dev/null)); runs go on without its columns"
