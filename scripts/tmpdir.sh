# Sourced by scripts/install.sh and scripts/build.sh: the TMPDIR a build runs under.
# CMake and the linker take a `;` or a `$` in TMPDIR apart, both in the path of a
# build tree made there and in the paths of the compiler's temporary files, which
# CMake reads back when it probes the compiler (a `;` there loses the library
# directories, and the probe stays cached in the build tree). So a TMPDIR with any
# character but ASCII letters, digits, space and /._+- gives way to /tmp for the
# whole build.
shopt -s globasciiranges
odd_tmpdir=
if [[ "${TMPDIR:-/tmp}" == *[!A-Za-z0-9\ /._+-]* ]]; then
  odd_tmpdir=$TMPDIR
  export TMPDIR=/tmp
fi

# Stops a build that cannot write to its TMPDIR, naming the TMPDIR it was given
# when /tmp stood in for it.
stop_for_tmpdir() {
  if [ -n "$odd_tmpdir" ]; then
    echo "kelvo_indexer: TMPDIR=$odd_tmpdir holds a character that CMake or the linker takes apart, so the" >&2
    echo "build goes to /tmp instead, and /tmp is not a writable directory. Set TMPDIR to a writable" >&2
    echo "directory whose path holds only ASCII letters, digits, spaces and /._+-" >&2
  fi
  exit 1
}
