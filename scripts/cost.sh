#!/usr/bin/env bash
# Host instructions per emulated machine cycle of the whole machine, counted
# by callgrind: for each workload the difference of a long and a short run of
# orvanel-run, divided by the difference in machine cycles, so that start-up,
# the reset's warm-up and the way into the workload cancel. Only the
# emulation thread is counted (the runner's main thread waits and writes
# files). ROM images are taken from the current folder; missing ones are
# replaced by the built-in stand-ins, and the report says so.
#
#   scripts/cost.sh            build (Release) into build-cost and measure
#   COST_JOBS=8 scripts/cost.sh   callgrind runs in parallel (default 4)
#   COST_BUILD=DIR             another build folder
#   COST_KEEP=DIR              keep the callgrind profiles in DIR
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${COST_BUILD:-$root/build-cost}
jobs=${COST_JOBS:-4}
romDir=$PWD

command -v valgrind >/dev/null || { echo "cost.sh: valgrind is not installed" >&2; exit 2; }

# Release code; -g only adds line tables for callgrind_annotate (same code).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG -g" \
    -DORVANEL_TESTS=OFF -DORVANEL_BENCH=OFF -DORVANEL_DESKTOP=OFF >/dev/null
cmake --build "$build" -j "${COST_BUILD_JOBS:-8}" --target orvanel-run cost_fixtures >/dev/null

work=${COST_KEEP:-$(mktemp -d)}
mkdir -p "$work"
[[ -n ${COST_KEEP:-} ]] || trap 'rm -rf "$work"' EXIT

# Which ROM images the current folder has (names in any case).
romFile() { find "$romDir" -maxdepth 1 -type f -iname "$1" -print -quit; }
present=() missing=()
for name in Kernal.rom Basic.rom Char.rom C1541.rom; do
    if [[ -n $(romFile "$name") ]]; then present+=("$name"); else missing+=("$name"); fi
done
if ((${#missing[@]} == 0)); then
    roms="images"
    romNote="ROM images from $romDir"
elif ((${#present[@]} == 0)); then
    roms="stand-ins"
    romNote="built-in stand-in ROMs (no images in $romDir)"
else
    roms="mixed"
    romNote="ROM images ${present[*]}; stand-ins for ${missing[*]}"
fi

# A ROM folder with the current folder's C64 images and a drive ROM of ours.
romsWithDrive() {
    local dir=$work/$1 name file
    mkdir -p "$dir"
    for name in Kernal.rom Basic.rom Char.rom; do
        file=$(romFile "$name")
        [[ -z $file ]] || cp "$file" "$dir/$name"
    done
    cp "$build/cost/$1.rom" "$dir/C1541.rom"
    echo "$dir"
}

disk=$work/cost.d64
"$build/cost/orvanel-cost-disk" "$disk"

run=$build/orvanel-run
busy=(--load-bin "$build/cost/busy_screen.bin@0xC000" --pc 0xC000)
declare -A args shortFrames longFrames
args[a]="--rom-dir $romDir"
# (b) is the KERNAL's LOAD through the drive's DOS when all four images are
# there; otherwise a drive ROM of ours reads the disk without end.
if [[ $roms == images ]]; then
    args[b]="--rom-dir $romDir --autostart $disk"
else
    args[b]="--rom-dir $(romsWithDrive drive_read) --mount $disk"
fi
args[c]="--rom-dir $romDir ${busy[*]}"
args[d]="--rom-dir $(romsWithDrive drive_busy) ${busy[*]}"
# Frames after the start (for (b) after the LOAD command is typed, 1.5 s
# after reset): the LOAD of 120 blocks runs well past the long run's end.
shortFrames=([a]=50 [b]=200 [c]=50 [d]=50)
longFrames=([a]=200 [b]=350 [c]=200 [d]=200)

# Instructions of every emulation thread (callgrind numbers the main thread 01).
measure() {
    local key=$1 length=$2 frames=$3
    local out=$work/$key-$length.callgrind
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$out" \
        "$run" ${args[$key]} --frames "$frames" --screen-text \
        >"$work/$key-$length.screen" 2>"$work/$key-$length.log" ||
        { echo "cost.sh: run $key ($length) failed, see $work/$key-$length.log" >&2; return 1; }
    local total=0 part
    for part in "$out"-*; do
        [[ $part == "$out-01" ]] && continue
        total=$((total + $(awk '/^totals:/ {print $2}' "$part")))
    done
    echo "$total" >"$work/$key-$length.ir"
    # Instructions by the folder of the source line they come from (code
    # inlined from a chip's header counts for that chip).
    for part in "$out"-*; do
        [[ $part == "$out-01" ]] || callgrind_annotate --auto=no --threshold=100 "$part" 2>/dev/null
    done | awk '/file:function/ {body = 1; next}
        body && /^ *[0-9,]+ / {
            n = $1; gsub(",", "", n)
            room = "other"
            # callgrind names a file relative to the build or absolute
            if (match($0, /(^|[ \/])src\/[a-z0-9]+\//)) {
                room = substr($0, RSTART, RLENGTH - 1)
                sub(/^.*src\//, "", room)
            }
            sum[room] += n
        }
        END { for (r in sum) print r, sum[r] }' >"$work/$key-$length.rooms"
}

pids=()
for key in a b c d; do
    for length in short long; do
        if [[ $length == short ]]; then frames=${shortFrames[$key]}; else frames=${longFrames[$key]}; fi
        while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
        measure "$key" "$length" "$frames" &
        pids+=($!)
    done
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
((failed == 0)) || exit 1

declare -A title budget figure
title[a]="READY screen, drive asleep"
title[b]="LOAD of a 120-block file from a D64 through the drive firmware"
[[ $roms == images ]] || title[b]="disk read by our drive ROM, 120-block file on the D64 (see below)"
title[c]="busy screen: 25 text rows, 8 expanded sprites, 4 CIA timers, SID 3 voices + filter"
title[d]="busy screen with the drive CPU running every cycle"
budget=([a]=120 [b]=180 [c]=150 [d]=230)
echo "Host instructions per emulated machine cycle (callgrind), $romNote:"
for key in a b c d; do
    cycles=$(((longFrames[$key] - shortFrames[$key]) * 19656))
    ir=$(($(cat "$work/$key-long.ir") - $(cat "$work/$key-short.ir")))
    figure[$key]=$(awk -v ir="$ir" -v c="$cycles" 'BEGIN {printf "%.1f", ir / c}')
    printf '(%s) %7s  (budget %3s)  %s\n' "$key" "${figure[$key]}" "${budget[$key]}" "${title[$key]}"
done
echo "By source folder (instructions per cycle; inlined code counts where its source lies):"
for key in a b c d; do
    cycles=$(((longFrames[$key] - shortFrames[$key]) * 19656))
    printf '(%s) ' "$key"
    awk -v c="$cycles" 'FNR == NR {short[$1] = $2; next} {d[$1] = $2 - short[$1]}
        END {
            n = 0
            for (r in d) order[++n] = r
            for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j)
                if (d[order[j]] > d[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
            for (i = 1; i <= n; ++i) if (d[order[i]] / c >= 0.05) printf "%s %.1f  ", order[i], d[order[i]] / c
            print ""
        }' "$work/$key-short.rooms" "$work/$key-long.rooms"
done
if [[ $roms != images ]]; then
    echo "    (b) without all four ROM images: the stand-in KERNAL has no LOAD and the stand-in drive"
    echo "    only sleeps in its idle trap, so (b) runs cost/drive_read.asm as the drive ROM instead:"
    echo "    motor on, it reads the mounted disk without end (sync, then 256 GCR bytes on byte-ready)"
    echo "    while the C64 sits at its READY screen. No serial transfer, no KERNAL LOAD."
elif ! grep -q 'LOADING' "$work/b-long.screen" || grep -q '^READY' <(sed -n '/LOADING/,$p' "$work/b-long.screen"); then
    echo "cost.sh: warning: the LOAD was not running at the end of (b)'s long run" >&2
fi
printf '{"roms":"%s","a_ready":%s,"b_load":%s,"c_busy":%s,"d_busy_drive":%s}\n' \
    "$roms" "${figure[a]}" "${figure[b]}" "${figure[c]}" "${figure[d]}"
