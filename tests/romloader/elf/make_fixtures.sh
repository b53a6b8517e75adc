#!/usr/bin/env bash
# Builds the ELF files the reader is checked against:
#   lx4_firmware_main          Xtensa (machine 94), from C with the cross toolchain
#   xp70_<32|64>_<60|166>_main STxP70 files from YAML
# and beside each, <file>.sections with readelf's section table.
# Installs the toolchains when missing (as root).
set -euo pipefail
out=$1
src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

missing=()
command -v yaml2obj >/dev/null || missing+=(llvm)
command -v readelf >/dev/null || missing+=(binutils)
command -v xtensa-lx106-elf-gcc >/dev/null || missing+=(gcc-xtensa-lx106)
command -v xtensa-lx106-elf-ld >/dev/null || missing+=(binutils-xtensa-lx106)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing ${missing[*]}; install them (scripts/deps.sh) or run as root" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$out"
for class in 32 64; do
  for machine in 60 166; do
    name="$out/xp70_${class}_${machine}_main"
    sed -e "s/@CLASS@/ELFCLASS${class}/" -e "s/@MACHINE@/${machine}/" "$src/xp70.yaml.in" > "$name.yaml"
    yaml2obj "$name.yaml" -o "$name"
  done
done

xtensa-lx106-elf-gcc -Os -ffreestanding -nostdlib -c "$src/lx4_firmware.c" -o "$out/lx4_firmware.o"
xtensa-lx106-elf-ld -T "$src/lx4_firmware.ld" "$out/lx4_firmware.o" -o "$out/lx4_firmware_main"

for f in "$out"/*_main; do
  readelf -S -W "$f" > "$f.sections"
done
