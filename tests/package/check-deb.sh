#!/usr/bin/env bash
# The Debian package's checks, one step per call (CTest runs "build" first, as a fixture).
#   check-deb.sh build CPACK CPACK_CONFIG DIR   builds the .deb into DIR and unpacks it into DIR/root
#   check-deb.sh send-version DIR VERSION       the unpacked vantrel-send prints "vantrel-send VERSION"
#   check-deb.sh send-help DIR                  the unpacked vantrel-send prints its usage, status 0
#   check-deb.sh demo DIR                       the unpacked vantrel-demo runs headless in a private
#                                               runtime folder, the unpacked vantrel-send reaches
#                                               it, and it stops cleanly on SIGTERM
# Every wait has a deadline; every process started is stopped.
set -uo pipefail
step=$1
shift
fail() { echo "check-deb $step: $*" >&2; exit 1; }

case $step in
build)
  cpack=$1 config=$2 dir=$3
  rm -rf "$dir/out" "$dir/root"
  mkdir -p "$dir/out" || fail "cannot make $dir/out"
  "$cpack" --config "$config" -G DEB -B "$dir/out" >"$dir/cpack.log" 2>&1 ||
    { cat "$dir/cpack.log" >&2; fail "cpack failed"; }
  debs=("$dir"/out/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $dir/out, found: ${debs[*]}"
  deb=${debs[0]}
  # The dependencies come from the shared libraries the programs link (dpkg-shlibdeps):
  # the C and C++ run-time libraries, FLTK and the accessibility library at least.
  depends=$(dpkg-deb -f "$deb" Depends) || fail "cannot read the package's fields"
  names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *//; s/[ (].*//')
  for lib in libc6 libstdc++6 libfltk1.3 libatspi2.0-0; do
    grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
  done
  contents=$(dpkg-deb -c "$deb") || fail "cannot list the package"
  for path in ./usr/bin/vantrel ./usr/bin/vantrel-send ./usr/bin/vantrel-demo \
              ./usr/bin/vantrel-atspi ./usr/share/man/man1/vantrel-atspi.1 \
              ./usr/share/man/man1/vantrel.1 ./usr/share/applications/org.vantrel.Vantrel.desktop \
              ./usr/share/metainfo/org.vantrel.Vantrel.metainfo.xml ./usr/share/doc/vantrel/LICENSE \
              ./usr/share/bash-completion/completions/vantrel-send; do
    grep -qE " $path$" <<<"$contents" || fail "the package lacks $path"
  done
  mkdir -p "$dir/root" && dpkg-deb -x "$deb" "$dir/root" || fail "dpkg-deb -x failed"
  ln -sfn "$deb" "$dir/vantrel.deb"
  echo "check-deb: $(basename "$deb") built and unpacked; Depends: $depends"
  ;;
send-version)
  dir=$1 version=$2
  out=$("$dir/root/usr/bin/vantrel-send" --version 2>&1)
  rc=$?
  [ $rc -eq 0 ] || fail "vantrel-send --version exited $rc: $out"
  [ "$out" = "vantrel-send $version" ] || fail "vantrel-send --version printed '$out'"
  ;;
send-help)
  dir=$1
  out=$("$dir/root/usr/bin/vantrel-send" --help 2>/dev/null)
  rc=$?
  [ $rc -eq 0 ] || fail "vantrel-send --help exited $rc"
  grep -qi "^usage: vantrel-send" <<<"$out" || fail "vantrel-send --help printed no usage line: $out"
  ;;
demo)
  dir=$1
  bin=$dir/root/usr/bin
  runtime=$(mktemp -d) || fail "no scratch runtime folder"
  chmod 700 "$runtime"
  demo=
  cleanup() {
    [ -n "$demo" ] && kill -KILL "$demo" 2>/dev/null
    rm -rf "$runtime"
  }
  trap cleanup EXIT
  env -u DISPLAY XDG_RUNTIME_DIR="$runtime" ZYL_DISPLAY=headless "$bin/vantrel-demo" \
    >"$runtime/demo.out" 2>&1 &
  demo=$!
  reply=
  for _ in $(seq 100); do   # at most 10 s
    reply=$(XDG_RUNTIME_DIR="$runtime" "$bin/vantrel-send" --timeout 200000 vantrel-demo get Name 2>&1) && break
    kill -0 "$demo" 2>/dev/null || fail "vantrel-demo ended early: $(cat "$runtime/demo.out")"
    sleep 0.1
  done
  grep -qx $'\tresult = "vantrel-demo"' <<<"$reply" || fail "the unpacked vantrel-send did not reach the demo: $reply"
  kill -TERM "$demo"
  for _ in $(seq 100); do   # at most 10 s
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$demo" 2>/dev/null && fail "vantrel-demo did not stop within 10 s of SIGTERM"
  wait "$demo"
  rc=$?
  demo=
  [ $rc -eq 0 ] || fail "vantrel-demo exited $rc after SIGTERM: $(cat "$runtime/demo.out")"
  left=$(find "$runtime/zyl" -type s 2>/dev/null)
  [ -z "$left" ] || fail "vantrel-demo left sockets behind: $left"
  echo "check-deb: the unpacked demo answered and stopped cleanly"
  ;;
*)
  fail "unknown step"
  ;;
esac
