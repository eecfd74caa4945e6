#!/usr/bin/env bash
# Measures colorpatch: the search on 64 MiB buffers (Google Benchmark), the start-up cost on a small
# input against `true`, and whole runs on large inputs of three shapes against `cat in > out` (which
# GNU cat does in the kernel with copy_file_range), `dd bs=128K` (a copy through user space) and the
# Perl and Python peers, timed side by side with hyperfine. Then the tool against the floor, `dd
# bs=2G iflag=fullblock conv=excl` (one read into one fresh buffer, one write), in turns, as
# distributions (min, median, max) of runs spaced a few seconds apart and of runs back to back:
# on a virtual machine that hands freed memory back to its host, a spaced run finds its fresh
# memory gone and a back-to-back run reuses the last run's. Checks every output against the
# expected patched bytes and prints the ratios and the peak memory of each command.
#
# Only what the tool's own code decides gets a verdict (met or MISSED): no dynamic initialisation in
# the project's own object files, the requests on the input and the output (under strace, where it
# is installed), and the peak memory against the input's size. Times and ratios are printed
# without one: they are the machine's, and on a shared machine they vary from run to run.
#
#   bench/run_benchmarks.sh [--size BYTES] [--runs N] [--peer-runs N] [--shapes "random zeros ..."]
#                           [--turns N] [--pause SECONDS] [--tool PATH --search-bench PATH]
#
# --turns sets the runs of each of the tool and the floor in each distribution (9), --pause the
# time between spaced runs (3 s).
#
# Without --tool and --search-bench it builds both with the release and bench presets.
# Inputs live in a temporary folder under $TMPDIR (or /tmp) that is removed on exit. Exits non-zero
# when an output is wrong or a command fails; a missed verdict is reported, not an error. The
# object files for the initialisation check are looked for beside the tool, in its CMake build
# folder (libcolorpatch_core.a and CMakeFiles/colorpatch_entry.dir).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
size=$((1 << 30))
runs=10
peer_runs=5
turns=9
pause=3
shapes="random zeros near_misses"
tool=""
search_bench=""
while (($#)); do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --peer-runs) peer_runs="$2"; shift 2 ;;
    --turns) turns="$2"; shift 2 ;;
    --pause) pause="$2"; shift 2 ;;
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

# "a / b" with two decimals, and a note after it.
ratio_line() {
  awk -v name="$1" -v a="$2" -v b="$3" -v note="$4" \
    'BEGIN { printf "  %-22s %6.2f%s\n", name, a / b, (note == "" ? "" : "  (" note ")") }'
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
# Free page reporting is feature bit 5 of a virtio balloon; the reported blocks are of 2^order pages.
reporting="no virtio balloon"
for features in /sys/bus/virtio/drivers/virtio_balloon/*/features; do
  [ -r "$features" ] || continue
  bits="$(cat "$features")"
  reporting="virtio balloon, free page reporting $([ "${bits:5:1}" = 1 ] && echo on || echo off)"
  order=/sys/module/page_reporting/parameters/page_reporting_order
  [ "${bits:5:1}" != 1 ] || [ ! -r "$order" ] || reporting+=" (blocks of order $(cat "$order"))"
  reporting+=", feature bits $(sed 's/0*$//' <<<"$bits") (the rest 0)"
done
echo "memory: $reporting"

echo
echo "== search, 64 MiB buffers (median of 5 repetitions)"
"$search_bench" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/search.json" 2>/dev/null
python3 - "$work/search.json" <<'EOF'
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
if fast:
    slowest = min(fast, key=fast.get)
    print(f"  find_color_offset, slowest shape ({slowest}): {2**30 / fast[slowest] / 1e6:.0f} ms"
          " per GiB, a part of each whole run below (no verdict)")
EOF

echo
echo "== start-up"
# A translation unit with dynamic initialisation has a _GLOBAL__sub_I_ function; one that includes
# <iostream> refers to std::ios_base::Init. Only the project's own object files are judged: the
# C++ runtime linked into the tool brings initialisers of its own, which are listed.
build_dir="$(dirname "$tool")"
objects=()
[ -f "$build_dir/libcolorpatch_core.a" ] && objects+=("$build_dir/libcolorpatch_core.a")
[ -d "$build_dir/CMakeFiles/colorpatch_entry.dir" ] &&
  mapfile -t -O "${#objects[@]}" objects < <(find "$build_dir/CMakeFiles/colorpatch_entry.dir" -name '*.o')
initializers="$(nm -C "$tool" | awk '/_GLOBAL__sub_I_/ {print $3}' | sort -u)"
if ((${#objects[@]})); then
  own="$(nm -A -P -C "${objects[@]}" | awk '$2 ~ /_GLOBAL__sub_I_|ios_base::Init/ {
    sub(".*/", "", $1); print $1, $2 }' | sort -u)"
  verdict=met
  [ -z "$own" ] || { verdict=MISSED; missed+=("no static initialisation in the project's code"); }
  echo "  static initialisers and iostreams in the project's object files: $(grep -c . <<<"$own" || true) symbols ($verdict)"
  [ -z "$own" ] || sed 's/^/    /' <<<"$own"
else
  echo "  static initialisers in the project's object files: not checked, none found in $build_dir"
fi
echo "  static initialisers linked into the tool, the C++ runtime's included:" \
  "$(grep -c . <<<"$initializers" || true) ($(paste -sd ' ' <<<"$initializers"); no verdict)"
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
print(f"  {sys.argv[3]} ({int(sys.argv[4])} bytes): colorpatch {t*1e3:.2f} ms, true {z*1e3:.2f} ms, difference {(t-z)*1e3:.2f} ms (goal about 1 ms, no verdict)")' \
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
  rm -f "$out"
  if ! command -v strace >/dev/null; then
    requests="  requests on the files  not checked: strace is missing (tools/install-deps.sh check)"
  elif requests="$(python3 "$bench/io_requests.py" "$size" "$input" "$out" "$tool" "$color" "$input" "$out" 2>"$work/strace.log")"; then
    :
  elif [ -n "$requests" ]; then
    missed+=("$shape: requests on the files")
  else
    requests="  requests on the files  not checked: $(cat "$work/strace.log")"
  fi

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
  ratio_line "colorpatch / cat" "$tool_a" "$cat_a" "goal: near cat; no verdict"
  awk -v a="$(median "$work/$shape.cat.json" colorpatch min)" -v b="$(median "$work/$shape.cat.json" cat min)" \
    'BEGIN { printf "  %-22s %6.2f  (fastest run of each: %.3f s and %.3f s)\n", "  best of runs", a / b, a, b }'

  ratio_line "colorpatch / dd" "$tool_a" "$dd_a" "a copy through user space"
  ratio_line "colorpatch / perl" "$tool_b" "$perl_b" "a peer that holds the whole input too"
  ratio_line "colorpatch / python" "$tool_b" "$python_b" ""

  # The tool and the floor in turns, spaced and then back to back after one untimed turn.
  for spacing in spaced back_to_back; do
    if [ "$spacing" = spaced ]; then
      timing=(--pause "$pause")
      title="$pause s apart"
    else
      timing=(--warmup 1)
      title="back to back"
    fi
    echo "  in turns with the floor (dd bs=2G iflag=fullblock conv=excl), $title ($turns runs each):"
    python3 "$bench/interleaved_runs.py" --runs "$turns" "${timing[@]}" --prepare "rm -f $out" \
      --json "$work/$shape.$spacing.json" \
      "floor=dd if=$input of=$out bs=2G iflag=fullblock conv=excl status=none" \
      "colorpatch=$tool $color $input $out" 2>"$work/turns.log" |
      sed 's/^  /    /' || { cat "$work/turns.log"; exit 1; }
    cmp -s "$expected" "$out" || fail "colorpatch wrote a wrong output for $shape while timed in turns"
    python3 -c 'import json, statistics, sys
times = json.load(open(sys.argv[1]))["times"]
ratio = statistics.median(times["colorpatch"]) / statistics.median(times["floor"])
print(f"    colorpatch / floor, medians  {ratio:5.2f}  (no verdict)")' "$work/$shape.$spacing.json"
  done
  echo "$requests"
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
  echo "every verdict met"
fi
