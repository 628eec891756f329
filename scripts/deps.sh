#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Safe to run again: it installs nothing that is already there.
#
#   scripts/deps.sh PACKAGE...
#
# Packages come without Debian's recommendations: through snakemake and
# matplotlib those would be some 200 more packages (ImageMagick, Ghostscript,
# GDAL, cloud SDKs) that nothing here uses, most of the installation time. A
# package the project needs that Debian only recommends is named where it is
# installed (libclang-rt-14-dev, the sanitizer and libFuzzer runtimes that
# clang merely recommends).
#
# Another installation on the machine holds the package manager's locks; this
# waits for them, up to DEPS_LOCK_WAIT seconds (default 1800), instead of
# failing at once.
set -eu
need=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
[ ${#need[@]} -gt 0 ] || exit 0
if [ "$(id -u)" != 0 ]; then echo "missing packages: ${need[*]} (run as root to install them)" >&2; exit 1; fi
export DEBIAN_FRONTEND=noninteractive

wait_s=${DEPS_LOCK_WAIT:-1800}
case $wait_s in ''|*[!0-9]*) echo "DEPS_LOCK_WAIT: a number of seconds, not '$wait_s'" >&2; exit 2 ;; esac
deadline=$((SECONDS + wait_s))
left() { local s=$((deadline - SECONDS)); echo $((s > 0 ? s : 0)); }

# apt and dpkg lock with fcntl, which /proc/locks lists as MAJOR:MINOR:INODE
# of the file; looking there takes no lock, so it cannot make the other
# installation fail the way a probing apt-get could.
held() {
  local file dev ino id
  for file; do
    [ -e "$file" ] || continue
    read -r dev ino < <(stat -c '%d %i' "$file")
    id=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$ino")
    grep -q " $id " /proc/locks && return 0
  done
  return 1
}
said=
waiting() {
  [ -n "$said" ] || echo "deps.sh: another installation holds the package manager's lock; waiting for it to finish (up to ${wait_s} s)" >&2
  said=1
}
wait_free() {  # LOCK_FILE...: until none is held, or the time is up (apt-get then says who holds it)
  while held "$@" && [ "$SECONDS" -lt "$deadline" ]; do waiting; sleep 2; done
}

# apt-get update waits for nothing: DPkg::Lock::Timeout covers dpkg's locks,
# not the lists lock another update holds. So wait here, and run it again
# when it lost the race for that lock to an update that started meanwhile.
err=$(mktemp)
trap 'rm -f "$err"' EXIT
while :; do
  wait_free /var/lib/apt/lists/lock
  rc=0
  apt-get -qq -o DPkg::Lock::Timeout="$(left)" update 2>"$err" || rc=$?
  if [ $rc != 0 ] && grep -q 'Could not get lock' "$err" && [ "$SECONDS" -lt "$deadline" ]; then
    waiting; sleep 2; continue
  fi
  cat "$err" >&2
  [ $rc = 0 ] || exit $rc
  break
done

# apt-get install waits for dpkg's locks itself (DPkg::Lock::Timeout), but
# silently; waiting here first is what lets the wait be said.
wait_free /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock
apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout="$(left)" "${need[@]}"
