#!/usr/bin/env bash
# Runs the same batch with ImageMagick, GraphicsMagick, the libvips command
# line and a one-process Pillow script, each at its default PNG settings and
# at its fastest (zlib level 1), each alternated with a whole Tarvolix
# process doing the batch (tarvolix_batch_child: the window, its dialogs
# answered, the summary), and prints each peer's CPU time over Tarvolix's
# (all of them on one thread, as Tarvolix works, every process measured
# alike, start-up included) and the size of what each wrote.
#   bench/peers.sh [--count N] [--reps R] [--channel-noise] [--template WxH]
#                  [--template-kind rgb|palette|grey] [--noise A] [--workload DIR]
# (--template, --template-kind and --noise as make-workload takes them;
# --workload runs on a folder that holds template.png and wheels/ instead,
# such as a photograph and real icons)
set -euo pipefail
TARVOLIX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$TARVOLIX_ROOT/scripts/setup.sh"

count=20
reps=3
workload=()
given=
while [ $# -gt 0 ]; do
    case $1 in
        --count) count=$2; shift 2 ;;
        --reps) reps=$2; shift 2 ;;
        --channel-noise) workload+=(--channel-noise); shift ;;
        --template|--template-kind|--noise) workload+=("$1" "$2"); shift 2 ;;
        --workload) given=$(cd "$2" && pwd); shift 2 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

tarvolix_install "${TARVOLIX_BUILD_PACKAGES[@]}" imagemagick graphicsmagick libvips-tools \
    python3 python3-pil
tarvolix_build qt5 "$TARVOLIX_ROOT/build" -DBUILD_TESTING=ON >/dev/null
bin=$TARVOLIX_ROOT/build/bench
child=$TARVOLIX_ROOT/build/tests/tarvolix_batch_child

# Debian's own interpreter, the one python3-pil belongs to.
py=/usr/bin/python3

work=$(mktemp -d)
trap 'rm -rf "$work"; tarvolix_cleanup' EXIT
if [ -n "$given" ]; then
    template=$given/template.png
    wheels=$given/wheels
    shopt -s nullglob
    given_wheels=("$wheels"/*.png)
    count=${#given_wheels[@]}
else
    "$bin/make-workload" "$work/load" --count "$count" "${workload[@]}" >/dev/null
    template=$work/load/template.png
    wheels=$work/load/wheels
fi
read -r tw th < <("$py" -c "from PIL import Image; print(*Image.open('$template').size)")

# What the toolkit keeps for the user (the dialogs' history) stays in $work.
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$work/runtime"
# One thread each: Tarvolix has one, and CPU time is what is compared.
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 VIPS_CONCURRENCY=1

# The CPU time, in ms, that a peer's run takes: its processes', user and
# system, measured by a parent that waits for them.
cpu_ms() {
    "$py" - "$@" <<'PY'
import resource, subprocess, sys
subprocess.run(["bash", "-c", 'source "$0"; "$@"'] + sys.argv[1:], check=True)
used = resource.getrusage(resource.RUSAGE_CHILDREN)
print((used.ru_utime + used.ru_stime) * 1000)
PY
}

# The whole program's process: its window, the batch, the summary.
run_tarvolix() {
    QT_QPA_PLATFORM=offscreen "$child" "$template" "$wheels" "$1" >/dev/null 2>&1
}

# Each peer's fastest PNG setting is its zlib level 1: ImageMagick's and
# GraphicsMagick's -quality 15 (level 1, adaptive filters), vips'
# compression=1, Pillow's compress_level=1.
run_imagemagick() {
    local out=$1 w
    for w in "$wheels"/*.png; do
        convert "$template" \( "$w" -resize '400x210>' \) -gravity center -composite \
            ${fast:+-quality 15} "$out/$(basename "$w")"
    done
}
run_imagemagick_fastest() { fast=1 run_imagemagick "$@"; }

run_graphicsmagick() {
    # gm convert has no sub-images: resize, then composite.
    local out=$1 w
    for w in "$wheels"/*.png; do
        gm convert "$w" -resize '400x210>' "$out/.wheel.png"
        gm composite -gravity center ${fast:+-quality 15} "$out/.wheel.png" "$template" \
            "$out/$(basename "$w")"
    done
    rm -f "$out/.wheel.png"
}
run_graphicsmagick_fastest() { fast=1 run_graphicsmagick "$@"; }

run_vips() {
    local out=$1 w ww wh
    for w in "$wheels"/*.png; do
        vips thumbnail "$w" "$out/.wheel.v" 400 --height 210 --size down
        ww=$(vipsheader -f width "$out/.wheel.v")
        wh=$(vipsheader -f height "$out/.wheel.v")
        vips composite2 "$template" "$out/.wheel.v" \
            "$out/$(basename "$w")${fast:+[compression=1]}" over \
            --x $(((tw - ww) / 2)) --y $(((th - wh) / 2))
    done
    rm -f "$out/.wheel.v"
}
run_vips_fastest() { fast=1 run_vips "$@"; }

run_pillow() {
    "$py" - "$template" "$wheels" "$1" "${fast:-}" <<'PY'
import os, sys
from PIL import Image
template, wheels, out, fast = sys.argv[1:]
for name in sorted(os.listdir(wheels)):
    canvas = Image.open(template).convert("RGBA")   # decoded afresh each time
    wheel = Image.open(os.path.join(wheels, name)).convert("RGBA")
    wheel.thumbnail((400, 210), Image.BILINEAR)      # shrinks only, keeps the ratio
    x = (canvas.width - wheel.width) // 2
    y = (canvas.height - wheel.height) // 2
    canvas.alpha_composite(wheel, (x, y))
    options = {"compress_level": 1} if fast else {}
    canvas.convert("RGB").save(os.path.join(out, name), **options)
PY
}
run_pillow_fastest() { fast=1 run_pillow "$@"; }

# The peers' functions, for the shell that cpu_ms starts.
{
    declare -p template wheels tw th py child
    declare -f run_tarvolix run_imagemagick run_graphicsmagick run_vips run_pillow
    declare -f run_imagemagick_fastest run_graphicsmagick_fastest run_vips_fastest
    declare -f run_pillow_fastest
} >"$work/functions.sh"

peers=(imagemagick imagemagick_fastest graphicsmagick graphicsmagick_fastest vips vips_fastest
    pillow pillow_fastest)
declare -A total
for p in tarvolix "${peers[@]}"; do total[$p]=0; done
for ((r = 1; r <= reps; r++)); do
    for p in "${peers[@]}"; do
        rm -rf "$work/tarvolix" && mkdir -p "$work/tarvolix"
        ms=$(cpu_ms "$work/functions.sh" run_tarvolix "$work/tarvolix")
        total[tarvolix]=$("$py" -c "print(${total[tarvolix]} + $ms)")
        rm -rf "$work/$p" && mkdir -p "$work/$p"
        ms=$(cpu_ms "$work/functions.sh" "run_$p" "$work/$p")
        total[$p]=$("$py" -c "print(${total[$p]} + $ms)")
    done
done

project=$("$py" -c "print(${total[tarvolix]} / (${#peers[@]} * $reps))")
printf 'wheels %d, repetitions %d, cores %s\n' "$count" "$reps" "$(getconf _NPROCESSORS_ONLN)"
printf '%-24s %10.1f ms/batch (CPU)\n' tarvolix "$project"
printf '%-24s output %s bytes\n' tarvolix "$(du -sb "$work/tarvolix" | cut -f1)"
for p in "${peers[@]}"; do
    mean=$("$py" -c "print(${total[$p]} / $reps)")
    printf '%-24s %10.1f ms/batch  ratio %.2f  output %s bytes  ratio %.3f\n' "$p" "$mean" \
        "$("$py" -c "print($mean / $project)")" "$(du -sb "$work/$p" | cut -f1)" \
        "$("$py" -c "print($(du -sb "$work/$p" | cut -f1) / $(du -sb "$work/tarvolix" | cut -f1))")"
done
echo "(outputs differ in compression between tools; sizes are for reference only)"
