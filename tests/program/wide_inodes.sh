#!/usr/bin/env bash
# Two files whose inode numbers differ only above their low 32 bits, for
# wide_inode_test.cpp: an XFS image of eight allocation groups of 512 GiB,
# sparse (65 MiB on disk), mounted on a loop device, numbers its inodes by
# group, and the first file of a directory in group 5 has the number of
# one in group 1 plus 2^32.
#
#   wide_inodes.sh up DIR     makes DIR/mount and DIR/pair ("A B", paths
#                             under DIR/mount), or DIR/why where it cannot
#   wide_inodes.sh down DIR   unmounts and removes DIR
set -u
action=${1:?usage: wide_inodes.sh up|down DIR} dir=${2:?usage: wide_inodes.sh up|down DIR}

down() {
    if mountpoint -q "$dir/mount" 2>/dev/null; then
        umount "$dir/mount"
    fi
    rm -rf "$dir"
}

cannot() {
    echo "$1" > "$dir/why"
    exit 0
}

case $action in
    up)
        down
        mkdir -p "$dir/mount"
        [ "$(id -u)" = 0 ] || cannot "two files with inode numbers alike in their low 32 bits need root, to mount an XFS image"
        command -v mkfs.xfs > /dev/null || cannot "two files with inode numbers alike in their low 32 bits need mkfs.xfs (Debian: apt-get install xfsprogs)"
        truncate -s 4T "$dir/image" 2> /dev/null || cannot "this file system cannot hold a sparse image of 4 TiB"
        mkfs.xfs -q -f -d agcount=8 -l size=64m "$dir/image" > /dev/null 2>&1 || cannot "mkfs.xfs cannot make the image"
        mount -o loop "$dir/image" "$dir/mount" 2> /dev/null || cannot "a loop device cannot be mounted here"
        for d in 1 2 3 4 5 6 7 8; do
            mkdir "$dir/mount/d$d" && : > "$dir/mount/d$d/file" || cannot "the image takes no file"
        done
        pair=$(for d in 1 2 3 4 5 6 7 8; do echo "$(stat -c %i "$dir/mount/d$d/file") d$d/file"; done \
                   | awk '{ low = $1 % 4294967296; if (low in seen) { print seen[low], $2; exit } seen[low] = $2 }')
        [ -n "$pair" ] || cannot "this XFS placed no two files with inode numbers alike in their low 32 bits"
        echo "$pair" > "$dir/pair"
        ;;
    down)
        down
        ;;
    *)
        echo "usage: wide_inodes.sh up|down DIR" >&2
        exit 2
        ;;
esac
