#!/usr/bin/env bash
# Measures colorpatch: the search on 64 MiB buffers (Google Benchmark), the start-up cost on a small
# input against `true`, and whole runs on large inputs of three shapes against `cat in > out` (which
# GNU cat does in the kernel with copy_file_range), `dd bs=128K` (a copy through user space) and the
# Perl and Python peers, timed side by side with hyperfine. Checks every output against the
# expected patched bytes and prints the ratios and the peak memory of each command.
#
#   bench/run_benchmarks.sh [--size BYTES] [--runs N] [--peer-runs N] [--shapes "random zeros ..."]
#                           [--tool PATH --search-bench PATH]
#
# Without --tool and --search-bench it builds both with the release and bench presets.
# Inputs live in a temporary folder under $TMPDIR (or /tmp) that is removed on exit. Exits non-zero
# when an output is wrong or a command fails; a missed figure is reported, not an error.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
size=$((1 << 30))
runs=10
peer_runs=5
shapes="random zeros near_misses"
tool=""
search_bench=""
while (($#)); do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --peer-runs) peer_runs="$2"; shift 2 ;;
    --shapes) shapes="$2"; shift 2 ;;
    --tool) tool="$2"; shift 2 ;;
    --search-bench) search_bench="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

for needed in hyperfine perl python3 cmp nm awk; do
  command -v "$needed" >/dev/null || { echo "missing: $needed (tools/install-deps.sh installs it)" >&2; exit 2; }
done

color=11223344
bench="$root/bench"
work="$(mktemp -d "${TMPDIR:-/tmp}/colorpatch-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
missed=()

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The median (or, with a third argument, another statistic) of a command in a hyperfine JSON
# export, in seconds.
median() {
  python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    if r["command"] == sys.argv[2]:
        print("%.6f" % r[sys.argv[3]])' "$1" "$2" "${3:-median}"
}

# "a / b" with two decimals, and whether it is at most the limit.
ratio_line() {
  python3 -c 'import sys
a, b, limit = (float(x) for x in sys.argv[2:5])
r = a / b
verdict = "met" if r <= limit else "MISSED"
print(f"  {sys.argv[1]:<22} {r:6.2f}  (limit {limit:.1f}: {verdict})")
sys.exit(0 if r <= limit else 1)' "$@"
}

if [ -z "$tool" ] || [ -z "$search_bench" ]; then
  echo "== build (release and bench presets)"
  (cd "$root" && cmake --workflow --preset release >"$work/build.log" 2>&1 &&
    cmake --workflow --preset bench >>"$work/build.log" 2>&1) || {
    cat "$work/build.log"
    exit 1
  }
  tool="$root/build/release/colorpatch"
  search_bench="$root/build/bench/bench/search_bench"
fi
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
  "$(uname -r), THP $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo n/a)"

echo
echo "== search, 64 MiB buffers (median of 5 repetitions)"
"$search_bench" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/search.json" 2>/dev/null
python3 - "$work/search.json" <<'EOF' || missed+=("search speed")
import json, sys
rows = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"]
print(f"  {'search':<20} {'random':>12} {'zeros':>12} {'near_misses':>12}   (GB/s)")
table = {}
for b in rows:
    search, shape, _ = b["run_name"].split("/")
    table.setdefault(search, {})[shape] = b["bytes_per_second"] / 1e9
for search, shapes in table.items():
    cells = "".join(f"{shapes.get(s, float('nan')):>12.2f}" for s in ("random", "zeros", "near_misses"))
    print(f"  {search:<20}{cells}")
fast = table.get("find_color_offset", {})
low = [s for s, v in fast.items() if v < 8.0]
print("  find_color_offset >= 8 GB/s on every shape: " + ("met" if not low else "MISSED on " + ", ".join(low)))
sys.exit(1 if low else 0)
EOF

echo
echo "== start-up"
# A translation unit with dynamic initialisation has a _GLOBAL__sub_I_ function.
initializers="$(nm -C "$tool" | awk '/_GLOBAL__sub_I_/ {print $3}' | sort -u)"
iostreams="$(nm -C "$tool" | grep -c 'ios_base::Init' || true)"
echo "  iostreams initialisation in the tool: $iostreams"
echo "  static initialisers in the tool: $(grep -c . <<<"$initializers" || true)"
[ -z "$initializers" ] || sed 's/^/    /' <<<"$initializers"
[ -z "$initializers" ] && [ "$iostreams" -eq 0 ] || missed+=("no static initialisation")
small="$root/examples/sample.bin"
if [ ! -f "$small" ]; then
  small="$work/small.bin"
  python3 "$bench/make_input.py" random 4096 "$color" "$small" "$work/small.expected" >/dev/null
fi
hyperfine -N --style none --warmup 20 --runs 300 --prepare "rm -f $work/small.out" \
  --export-json "$work/small.json" -n colorpatch "$tool $color $small $work/small.out" \
  -n true "true" >/dev/null 2>"$work/hyperfine.log" || { cat "$work/hyperfine.log"; exit 1; }
small_tool="$(median "$work/small.json" colorpatch)"
small_true="$(median "$work/small.json" true)"
python3 -c 'import sys
t, z = float(sys.argv[1]), float(sys.argv[2])
print(f"  {sys.argv[3]} ({int(sys.argv[4])} bytes): colorpatch {t*1e3:.2f} ms, true {z*1e3:.2f} ms, difference {(t-z)*1e3:.2f} ms (goal about 1 ms)")' \
  "$small_tool" "$small_true" "${small#"$root"/}" "$(stat -c %s "$small")"

echo
echo "== whole runs, $size-byte inputs (median wall time; colorpatch, cat and dd $runs runs, peers $peer_runs)"
for shape in $shapes; do
  input="$work/$shape.bin"
  expected="$work/$shape.expected"
  out="$work/out.bin"
  start="$(python3 "$bench/make_input.py" "$shape" "$size" "$color" "$input" "$expected")"
  echo "-- $shape (signature at byte $start)"

  # Correctness and peak memory, one run each outside the timing.
  declare -A peak=()
  for name in colorpatch cat dd perl python; do
    rm -f "$out"
    case "$name" in
      colorpatch) command=("$tool" "$color" "$input" "$out"); want="$expected" ;;
      cat) command=(sh -c 'cat "$1" > "$2"' sh "$input" "$out"); want="$input" ;;
      dd) command=(dd "if=$input" "of=$out" bs=128K status=none); want="$input" ;;
      perl) command=(perl "$bench/peers/patch.pl" "$color" "$input" "$out"); want="$expected" ;;
      python) command=(python3 "$bench/peers/patch.py" "$color" "$input" "$out"); want="$expected" ;;
    esac
    if ! python3 "$bench/peak_memory.py" "${command[@]}" 2>"$work/peak.txt"; then
      fail "$name exited with an error on $shape"
    elif ! cmp -s "$want" "$out"; then
      fail "$name wrote a wrong output for $shape"
    fi
    peak[$name]="$(awk '/^peak_kib/ {print $2}' "$work/peak.txt")"
  done

  hyperfine --style none --warmup 2 --runs "$runs" --prepare "rm -f $out" \
    --export-json "$work/$shape.cat.json" \
    -n colorpatch "$tool $color $input $out" -n cat "cat $input > $out" \
    -n dd "dd if=$input of=$out bs=128K status=none" \
    >/dev/null 2>"$work/hyperfine.log" || { cat "$work/hyperfine.log"; exit 1; }
  cmp -s "$input" "$out" || fail "dd wrote a wrong output for $shape while timed"
  hyperfine --style none --warmup 1 --runs "$peer_runs" --prepare "rm -f $out" \
    --export-json "$work/$shape.peers.json" \
    -n colorpatch "$tool $color $input $out" \
    -n perl "perl $bench/peers/patch.pl $color $input $out" \
    -n python "python3 $bench/peers/patch.py $color $input $out" \
    >/dev/null 2>"$work/hyperfine.log" || { cat "$work/hyperfine.log"; exit 1; }
  cmp -s "$expected" "$out" || fail "python wrote a wrong output for $shape while timed"

  tool_a="$(median "$work/$shape.cat.json" colorpatch)"
  cat_a="$(median "$work/$shape.cat.json" cat)"
  dd_a="$(median "$work/$shape.cat.json" dd)"
  tool_b="$(median "$work/$shape.peers.json" colorpatch)"
  perl_b="$(median "$work/$shape.peers.json" perl)"
  python_b="$(median "$work/$shape.peers.json" python)"
  printf '  %-22s %8.3f s   cat %8.3f s   dd %8.3f s\n' "colorpatch" "$tool_a" "$cat_a" "$dd_a"
  printf '  %-22s %8.3f s   perl %7.3f s   python %7.3f s\n' "colorpatch" "$tool_b" "$perl_b" "$python_b"
  ratio_line "colorpatch / cat" "$tool_a" "$cat_a" 2.0 || missed+=("$shape: colorpatch / cat")
  awk -v a="$(median "$work/$shape.cat.json" colorpatch min)" -v b="$(median "$work/$shape.cat.json" cat min)" \
    'BEGIN { printf "  %-22s %6.2f  (fastest run of each: %.3f s and %.3f s)\n", "  best of runs", a / b, a, b }'

  awk -v a="$tool_a" -v b="$dd_a" 'BEGIN { printf "  %-22s %6.2f  (reference: a copy through user space)\n", "colorpatch / dd", a / b }'
  ratio_line "colorpatch / perl" "$tool_b" "$perl_b" 0.5 || missed+=("$shape: colorpatch / perl")
  awk -v a="$tool_b" -v b="$python_b" 'BEGIN { printf "  %-22s %6.2f\n", "colorpatch / python", a / b }'
  limit_kib=$(((size >> 10) + (16 << 10)))
  verdict=met
  [ "${peak[colorpatch]}" -le "$limit_kib" ] || { verdict=MISSED; missed+=("$shape: peak memory"); }
  awk -v t="${peak[colorpatch]}" -v l="$limit_kib" -v v="$verdict" -v c="${peak[cat]}" \
    -v d="${peak[dd]}" -v p="${peak[perl]}" -v y="${peak[python]}" 'BEGIN {
      printf "  peak memory (MiB)      colorpatch %.1f (limit %.1f: %s)   cat %.1f   dd %.1f   perl %.1f   python %.1f\n",
        t / 1024, l / 1024, v, c / 1024, d / 1024, p / 1024, y / 1024 }'
  rm -f "$input" "$expected" "$out"
done

echo
if ((failures)); then
  echo "$failures check(s) FAILED"
  exit 1
fi
echo "every output correct"
if ((${#missed[@]})); then
  printf 'missed: %s\n' "${missed[@]}"
else
  echo "every figure met"
fi
