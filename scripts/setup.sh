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
  clang-format-16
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

# CellProfiler runs from a virtual environment of its own. Its 4.2 releases
# pin packages (scipy 1.9.0, scikit-image 0.18.3, h5py 3.7, wxPython) that
# have no builds for Python 3.11 and later, so on such an interpreter the
# install is not tried and the project's stand-in (tools/cellprofiler_standin.py,
# which writes the morphology figures it cannot compute as NaN) becomes
# $CELLPROFILER_HOME/bin/cellprofiler instead. Nothing here fails the setup;
# the outcome is recorded in $CELLPROFILER_HOME/INSTALL_RESULT. Runs use it
# with "--cellprofiler $CELLPROFILER_HOME/bin/cellprofiler".
CELLPROFILER_HOME=/opt/quillon-cellprofiler
CELLPROFILER_VERSION=4.2.8.1
setup_cellprofiler() {
  local result="$CELLPROFILER_HOME/INSTALL_RESULT"
  local state reason
  state=$(head -n 1 "$result" 2>/dev/null || true)
  if [ "$state" = "cellprofiler $CELLPROFILER_VERSION" ] && [ -x "$CELLPROFILER_HOME/bin/cellprofiler" ]; then
    return 0
  fi
  as_root mkdir -p "$CELLPROFILER_HOME/bin"
  if [ "$state" != "stand-in $CELLPROFILER_VERSION" ]; then
    if /usr/bin/python3 -c 'import sys; sys.exit(sys.version_info >= (3, 11))'; then
      echo "setup: installing CellProfiler $CELLPROFILER_VERSION into $CELLPROFILER_HOME/venv"
      if as_root /usr/bin/python3 -m venv "$CELLPROFILER_HOME/venv" \
        && as_root "$CELLPROFILER_HOME/venv/bin/pip" install -q --disable-pip-version-check \
          "cellprofiler==$CELLPROFILER_VERSION" >"$CELLPROFILER_HOME/install.log" 2>&1; then
        as_root ln -sfn "$CELLPROFILER_HOME/venv/bin/cellprofiler" "$CELLPROFILER_HOME/bin/cellprofiler"
        echo "cellprofiler $CELLPROFILER_VERSION" | as_root tee "$result" >/dev/null
        return 0
      fi
      reason="pip could not install cellprofiler==$CELLPROFILER_VERSION (see $CELLPROFILER_HOME/install.log)"
    else
      reason="cellprofiler==$CELLPROFILER_VERSION pins packages without builds for $(/usr/bin/python3 -V 2>&1)"
    fi
    printf 'stand-in %s\n%s\n' "$CELLPROFILER_VERSION" "$reason" | as_root tee "$result" >/dev/null
    echo "setup: using the CellProfiler stand-in: $reason"
  fi
  if ! cmp -s tools/cellprofiler_standin.py "$CELLPROFILER_HOME/bin/cellprofiler"; then
    as_root rm -f "$CELLPROFILER_HOME/bin/cellprofiler"
    as_root install -m 0755 tools/cellprofiler_standin.py "$CELLPROFILER_HOME/bin/cellprofiler"
  fi
}
setup_cellprofiler || echo "setup: CellProfiler could not be set up; runs go on without its columns"
