#!/usr/bin/env bash
# Runs the test command (scripts/test.sh) on a clean clone of this checkout's
# HEAD while the machine is busy: twice as many spinning processes as cores
# beside it, one more that opens and closes loopback TCP connections in a
# tight loop (its outgoing connections take ports of the system's local
# range, as other programs' do), and ctest at twice the cores. Prints each failing test and
# the test time.
#
#   SCO_LOADED_PARENT  folder that takes the clone (default: beside the
#                      repository)
#   SCO_LOADED_KEEP=1  keeps the clone and its build afterwards
#   SCO_LOADED_BUSY    spinning processes (default: twice the cores)
#   SCO_BUILD_JOBS     parallel build jobs (default: the cores)
#   SCO_TSAN=1         runs the ThreadSanitizer suite instead
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cores="$(nproc)"
parent="${SCO_LOADED_PARENT:-$(dirname "$root")}"
mkdir -p "$parent"
# One fixed folder: ccache keys on the source paths, so a second run builds
# from the cache. A run holds it locked; a leftover of an earlier run goes.
clone="$parent/sco-loaded"
exec 9>"$parent/.sco-loaded.lock"
if ! flock -n 9; then
  echo "Another loaded run holds $clone" >&2
  exit 1
fi
rm -rf "$clone"
output="$clone/test-loaded.out"
busy=()
runner=""
connector=""

cleanup() {
  # The test command runs in a session of its own: its whole group goes.
  if [ -n "$runner" ]; then
    kill -- "-$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
  fi
  if [ -n "$connector" ]; then
    kill -- "-$connector" 2>/dev/null || true
    wait "$connector" 2>/dev/null || true
    connector=""
  fi
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${busy[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  busy=()
  if [ "${SCO_LOADED_KEEP:-0}" = 1 ]; then
    echo "Clone kept in $clone (output in $output)"
  else
    rm -rf "$clone"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

head="$(git -C "$root" rev-parse HEAD)"
git clone --quiet --no-checkout "$root" "$clone"
git -C "$clone" checkout --quiet --detach "$head"
echo "Clone of $head in $clone"

spinners="${SCO_LOADED_BUSY:-$((2 * cores))}"
for _ in $(seq "$spinners"); do
  bash -c 'while :; do :; done' &
  busy+=("$!")
done
# Connections to a loopback listener of its own, each closed at once, for
# as long as the run lasts (at most six hours). A session of its own: the
# listener and the loop go together.
setsid perl -MIO::Socket::INET -e '
  my $end = time + 6 * 3600;
  my $server = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 128, ReuseAddr => 1,
                                     Timeout => 1) or die "no listener: $!";
  my $port = $server->sockport;
  my $parent = $$;
  if (fork() == 0) {
    while (time < $end && getppid() == $parent) {
      my $peer = $server->accept;
      # The loop closes first: its ports wait in TIME_WAIT, as other programs leave them.
      if ($peer) { sysread($peer, my $byte, 1); close $peer; }
    }
    exit 0;
  }
  while (time < $end) {
    my $link = IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $port, Proto => "tcp");
    close $link if $link;
  }' &
connector=$!
echo "$spinners busy processes, a loop of loopback connections, ctest -j $((2 * cores))"

started=$(date +%s)
status=0
# In the background, so that an interrupt reaches the traps at once.
SCO_CTEST_JOBS=$((2 * cores)) setsid bash "$clone/scripts/test.sh" >"$output" 2>&1 &
runner=$!
wait "$runner" || status=$?
runner=""
ended=$(date +%s)

echo "Failing tests:"
sed -n '/The following tests FAILED:/,$p' "$output" | grep -E '^[[:space:]]+[0-9]+ - ' || echo "  none"
grep -E 'tests passed, [0-9]+ tests failed out of' "$output" || true
grep -E 'Total Test time \(real\)' "$output" || echo "No test time: the build or setup failed (see the end of the output below)"
echo "Whole run (build and tests): $((ended - started)) s, exit status $status"
if [ "$status" -ne 0 ] && ! grep -q 'Total Test time' "$output"; then
  tail -n 40 "$output"
fi
exit "$status"
