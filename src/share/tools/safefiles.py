"""Reading, walking and copying files that a Windows program may have put in place.

A program of a bottle runs as the user and can write anywhere the user can: it can put a
symbolic link, a hard link to a file of the user, a named pipe or a link to a device where
a script expects a plain file or folder, and swap a folder for a link while a script walks
it. The shipped scripts read and copy such files only through this module:

- A file is opened without following a link and without blocking (a pipe opens at once
  and is refused), then checked on its descriptor: a regular file, with one name only (a
  hard link to ~/secret is refused), owned by this user, within a size bound. Whoever
  asks for it may allow a link (the program the user named on the command line), a file of
  another user or a second name; a pipe or a device is never read.
- Folders are walked by descriptor: each one is opened below its parent's descriptor
  without following a link, and listed and read through its own descriptor, so a folder
  swapped for a link between two steps is never entered. Walks have a depth and an entry
  bound.
- Reads are bounded, and a file is copied from descriptor to descriptor.

Errors are OSError: Refused (an OSError) for what the rules turn down, with a short reason
as its text.
"""

import errno
import os
import stat

# Bounds of a walk: deeper than Windows paths go, more entries than a large game has.
MAX_DEPTH = 128
MAX_ENTRIES = 4000000
# Tries to get past links planted again and again where a folder is to be made.
MAX_FOLDER_TRIES = 8

_DIR_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC
_FILE_FLAGS = os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC


class Refused(OSError):
    """A file or folder the rules of this module do not take; its text says why."""

    def __init__(self, reason, code=errno.EPERM):
        super().__init__(code, reason)

    def __str__(self):
        return self.strerror


def _kind(mode):
    if stat.S_ISLNK(mode):
        return "a symbolic link"
    if stat.S_ISFIFO(mode):
        return "a named pipe"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device"
    if stat.S_ISSOCK(mode):
        return "a socket"
    if stat.S_ISDIR(mode):
        return "a folder"
    if stat.S_ISREG(mode):
        return "a file"
    return "no regular file"


def check_file(info, one_link=True, own=True, max_size=None):
    """Refused unless the stat result is of a regular file that passes the checks asked."""
    if not stat.S_ISREG(info.st_mode):
        raise Refused("it is %s" % _kind(info.st_mode))
    if one_link and info.st_nlink != 1:
        raise Refused("it has %d hard links" % info.st_nlink)
    if own and info.st_uid != os.geteuid():
        raise Refused("it belongs to another user")
    if max_size is not None and info.st_size > max_size:
        raise Refused("it is larger than %d bytes" % max_size, errno.EFBIG)


def open_folder(name, dir_fd=None, follow=False):
    """A descriptor of the folder name (below dir_fd when given); a link there is not
    followed unless follow is set (a folder the user named)."""
    flags = _DIR_FLAGS | (0 if follow else os.O_NOFOLLOW)
    try:
        return os.open(name, flags, dir_fd=dir_fd)
    except OSError as error:
        if not follow and error.errno in (errno.ELOOP, errno.ENOTDIR):
            raise Refused("it is no folder", error.errno)
        raise


def open_file(name, dir_fd=None, follow=False, one_link=True, own=True, max_size=None):
    """A read descriptor of the regular file name (below dir_fd when given), opened without
    blocking and checked on the descriptor (see check_file). A link at name is not
    followed unless follow is set."""
    flags = _FILE_FLAGS | (0 if follow else os.O_NOFOLLOW)
    try:
        fd = os.open(name, flags, dir_fd=dir_fd)
    except OSError as error:
        if not follow and error.errno == errno.ELOOP:
            raise Refused("it is a symbolic link", errno.ELOOP)
        raise
    try:
        check_file(os.fstat(fd), one_link=one_link, own=own, max_size=max_size)
        os.set_blocking(fd, True)
    except BaseException:
        os.close(fd)
        raise
    return fd


def read_fd(fd, limit):
    """At most limit bytes from the descriptor's position; Refused when there is more."""
    chunks = []
    left = limit + 1
    while left > 0:
        chunk = os.read(fd, min(left, 1 << 20))
        if not chunk:
            break
        chunks.append(chunk)
        left -= len(chunk)
    data = b"".join(chunks)
    if len(data) > limit:
        raise Refused("it is larger than %d bytes" % limit, errno.EFBIG)
    return data


def read_file(name, limit, dir_fd=None, **checks):
    """The whole file (opened as open_file does) of at most limit bytes."""
    fd = open_file(name, dir_fd=dir_fd, max_size=limit, **checks)
    try:
        return read_fd(fd, limit)
    finally:
        os.close(fd)


def _parts(relative):
    parts = [part for part in relative.split("/") if part and part != "."]
    if ".." in parts:
        raise Refused("%s leaves its folder" % relative)
    return parts


def open_folder_below(top_fd, relative, create=False, tries=MAX_FOLDER_TRIES):
    """A descriptor of the folder at the relative path below the folder top_fd, each step
    opened below the one before without following a link. With create, a missing folder
    is made and a link put in the place of one is removed and a folder made there,
    tried a bounded number of times: a link put back again and again ends in Refused."""
    fd = os.dup(top_fd)
    try:
        for part in _parts(relative):
            for _ in range(tries):
                try:
                    next_fd = os.open(part, _DIR_FLAGS | os.O_NOFOLLOW, dir_fd=fd)
                    break
                except FileNotFoundError:
                    if not create:
                        raise
                    try:
                        os.mkdir(part, 0o755, dir_fd=fd)
                    except FileExistsError:
                        pass
                except OSError as error:
                    try:
                        info = os.stat(part, dir_fd=fd, follow_symlinks=False)
                    except FileNotFoundError:
                        continue    # gone meanwhile: tried again
                    if create and stat.S_ISLNK(info.st_mode):
                        os.unlink(part, dir_fd=fd)
                        continue
                    if error.errno in (errno.ELOOP, errno.ENOTDIR):
                        raise Refused("%s is %s" % (part, _kind(info.st_mode)), error.errno)
                    raise
            else:
                raise Refused("%s: a link or file keeps being put in the place of this folder" % part,
                              errno.ELOOP)
            os.close(fd)
            fd = next_fd
        return fd
    except BaseException:
        os.close(fd)
        raise


def open_file_below(top_fd, relative, **checks):
    """A read descriptor of the file at the relative path below the folder top_fd: its
    folders opened as open_folder_below does, the file as open_file does."""
    parts = _parts(relative)
    if not parts:
        raise Refused("no file named")
    folder = open_folder_below(top_fd, "/".join(parts[:-1]))
    try:
        return open_file(parts[-1], dir_fd=folder, **checks)
    finally:
        os.close(folder)


def read_below(folder, relative, limit, whole=True, **checks):
    """The file at the relative path below the folder path folder (a folder the caller
    names: a link to it is followed, none below it), opened as open_file_below does and
    read as read_file does; with whole false, only its first limit bytes."""
    top = open_folder(folder, follow=True)
    try:
        fd = open_file_below(top, relative, max_size=limit if whole else None, **checks)
    finally:
        os.close(top)
    try:
        return read_fd(fd, limit) if whole else os.pread(fd, limit, 0)
    finally:
        os.close(fd)


class _TooMany(Refused):
    pass


def list_folder(fd, max_entries=MAX_ENTRIES):
    """[(name, lstat result)] of the folder fd, sorted by name; Refused past max_entries.
    An entry gone meanwhile is left out."""
    entries = []
    with os.scandir(fd) as listing:
        for entry in listing:
            if len(entries) >= max_entries:
                raise _TooMany("the folder holds more than %d entries" % max_entries)
            try:
                entries.append((entry.name, entry.stat(follow_symlinks=False)))
            except FileNotFoundError:
                continue
    entries.sort(key=lambda item: item[0])
    return entries


def walk(top_fd, take=None, left_out=None, max_depth=MAX_DEPTH, max_entries=MAX_ENTRIES):
    """Yields (folder, name, info, dir_fd) for every entry below the folder top_fd, a
    folder before what it holds, each folder's entries sorted by name: folder is the
    relative path of the folder holding the entry ("" at the top), info its lstat result
    and dir_fd the descriptor of that folder, valid while the entry is handled.

    take(folder, name, info), when given, says whether an entry is yielded and, for a
    folder, entered. A folder is entered through its descriptor, opened below its parent
    without following a link: one that is no longer a folder (swapped for a link) is not
    entered, and left_out(path, error) is told. Refused when the walk goes deeper than
    max_depth folders or past max_entries entries in all."""
    count = 0

    def visit(fd, folder, depth):
        nonlocal count
        try:
            entries = list_folder(fd, max_entries - count)
        except _TooMany:
            raise Refused("more than %d files and folders" % max_entries)
        count += len(entries)
        for name, info in entries:
            if take is not None and not take(folder, name, info):
                continue
            yield folder, name, info, fd
            if not stat.S_ISDIR(info.st_mode):
                continue
            path = os.path.join(folder, name)
            if depth >= max_depth:
                raise Refused("%s lies deeper than %d folders" % (path, max_depth))
            try:
                child = open_folder(name, dir_fd=fd)
            except Refused as error:
                if left_out is not None:
                    left_out(path, error)
                continue
            try:
                yield from visit(child, path, depth + 1)
            finally:
                os.close(child)

    return visit(top_fd, "", 0)


COPY_CHUNK = 1 << 20
_ZEROS = bytes(COPY_CHUNK)


def copy_data(src, dst):
    """Copies the regular file open at descriptor src into the empty file dst, its length
    as it was when the copy began. Holes stay holes: only the data regions the file
    system reports are read, and blocks of zeros in them are skipped rather than written
    (a disk image of 3 GiB with little in it takes little room). Returns the length."""
    size = os.fstat(src).st_size
    offset = 0
    while offset < size:
        try:
            start = os.lseek(src, offset, os.SEEK_DATA)
            end = min(os.lseek(src, start, os.SEEK_HOLE), size)
        except OSError as error:
            if error.errno == errno.ENXIO:    # only a hole up to the end
                break
            if error.errno != errno.EINVAL:    # no hole reporting: read it all
                raise
            start, end = offset, size
        if start >= size:
            break
        at = start
        while at < end:
            chunk = os.pread(src, min(COPY_CHUNK, end - at), at)
            if not chunk:
                break    # the file shrank while it was copied
            if chunk != _ZEROS[:len(chunk)]:
                view = memoryview(chunk)
                while view:
                    written = os.pwrite(dst, view, at + len(chunk) - len(view))
                    view = view[written:]
            at += len(chunk)
        offset = max(end, offset + 1)
    os.ftruncate(dst, size)
    return size
