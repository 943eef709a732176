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
  without following a link, must be a folder of this user (unless the caller takes
  folders of others, as for a folder the user chose to package), and is listed and read
  through its own descriptor, so a folder swapped for a link between two steps is never
  entered. Walks have a depth and an entry bound.
- Reads are bounded in size, and a file is copied from descriptor to descriptor. They
  have no bound in time: a file on a file system that stopped answering (a network share
  gone away) stalls the read like any other. The scripts that read such files run as
  processes of their own, which whoever starts them can end.
- A write goes to a new file beside the target (never through a link), which is synced
  and then renamed over the target, and the folder synced; a failure at any step is
  raised and leaves the target as it was.

The folder a caller names (a bottle, the user's own data folder) is its own place: links
on the way to it are followed, none below it. Errors are OSError: Refused (an OSError) for
what the rules turn down, with a short reason as its text.
"""

import errno
import fcntl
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


kind_of = _kind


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


def check_folder(fd, own=True):
    """Refused unless the descriptor is of a folder (of this user, when own is set)."""
    info = os.fstat(fd)
    if not stat.S_ISDIR(info.st_mode):
        raise Refused("it is no folder", errno.ENOTDIR)
    if own and info.st_uid != os.geteuid():
        raise Refused("it is a folder of another user")


def open_folder(name, dir_fd=None, follow=False, own=True):
    """A descriptor of the folder name (below dir_fd when given), a folder of this user
    unless own is false; a link there is not followed unless follow is set (a folder the
    user named)."""
    flags = _DIR_FLAGS | (0 if follow else os.O_NOFOLLOW)
    try:
        fd = os.open(name, flags, dir_fd=dir_fd)
    except OSError as error:
        if not follow and error.errno in (errno.ELOOP, errno.ENOTDIR):
            raise Refused("it is no folder", error.errno)
        raise
    try:
        check_folder(fd, own)
    except BaseException:
        os.close(fd)
        raise
    return fd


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


def open_folder_below(top_fd, relative, create=False, tries=MAX_FOLDER_TRIES, own=True):
    """A descriptor of the folder at the relative path below the folder top_fd, each step
    opened below the one before without following a link and a folder of this user
    (unless own is false). With create, a missing folder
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
            try:
                check_folder(fd, own)
            except Refused as error:
                raise Refused("%s: %s" % (part, error), error.errno)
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
    folder = open_folder_below(top_fd, "/".join(parts[:-1]), own=checks.get("own", True))
    try:
        return open_file(parts[-1], dir_fd=folder, **checks)
    finally:
        os.close(folder)


def read_below(folder, relative, limit, whole=True, **checks):
    """The file at the relative path below the folder path folder (a folder the caller
    names: a link to it is followed, none below it), opened as open_file_below does and
    read as read_file does; with whole false, only its first limit bytes."""
    top = open_folder(folder, follow=True, own=checks.get("own", True))
    try:
        fd = open_file_below(top, relative, max_size=limit if whole else None, **checks)
    finally:
        os.close(top)
    try:
        return read_fd(fd, limit) if whole else os.pread(fd, limit, 0)
    finally:
        os.close(fd)


def _temporary_name(name):
    # Imported here: "secrets" brings hashlib with OpenSSL, random, base64 and re, about
    # half of what the launcher script would load before Wine starts, and only writers
    # need it.
    import secrets

    return "%s.%s" % (name, "".join(secrets.choice("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                    for _ in range(6)))


def _new_temporary(dir_fd, name):
    """(descriptor, name) of a new file beside name, named "<name>.XXXXXX" as the
    program's own writes name theirs, made only where nothing of its name was and locked
    from its first moment (a program start that cleans leftovers takes only a file it can
    lock: a killed writer's)."""
    for _ in range(100):
        temporary = _temporary_name(name)
        try:
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o666,
                         dir_fd=dir_fd)
        except FileExistsError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            if os.stat(temporary, dir_fd=dir_fd, follow_symlinks=False).st_ino == os.fstat(fd).st_ino:
                return fd, temporary
        except OSError:
            pass    # removed by such a cleaner before it was locked: made anew
        os.close(fd)
    raise Refused("no new file can be made beside %s" % name, errno.EEXIST)


def write_at(dir_fd, name, data, mode=None):
    """Puts data in the file name of the open folder dir_fd: the bytes go to a new file
    beside it, which is synced, closed and then renamed over name (a link, pipe or device
    there is replaced, never written through), and the folder is synced. The file gets
    mode when given, else the permission bits of the regular file it replaces (never its
    set-user or set-group bit), else those a new file gets. Any failure up to the rename
    is raised and leaves name as it was, with nothing new beside it; after it, only the
    folder's sync can fail, which is raised too (the new content is in place but may not
    outlast a crash)."""
    if not name or name in (".", "..") or "/" in name:
        raise Refused("%r is not a file name" % name)
    fd, temporary = _new_temporary(dir_fd, name)
    try:
        try:
            if mode is None:
                try:
                    old = os.stat(name, dir_fd=dir_fd, follow_symlinks=False)
                    if stat.S_ISREG(old.st_mode):
                        mode = old.st_mode & 0o777
                except FileNotFoundError:
                    pass
            if mode is not None:
                os.fchmod(fd, mode & 0o777)
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            os.fsync(fd)
        finally:
            descriptor, fd = fd, -1
            os.close(descriptor)
        os.rename(temporary, name, src_dir_fd=dir_fd, dst_dir_fd=dir_fd)
    except BaseException:
        if fd >= 0:
            os.close(fd)
        try:
            os.unlink(temporary, dir_fd=dir_fd)
        except OSError:
            pass
        raise
    try:
        os.fsync(dir_fd)
    except OSError as error:
        if error.errno not in (errno.EINVAL, errno.EROFS):    # a file system that syncs no folder
            raise


def write_file(folder, relative, data, mode=None):
    """Puts data in the file at the relative path below the folder path folder (a folder
    the caller names: a link to it is followed), as write_at does. Missing folders on the
    way are made; none is reached through a link, and each must be a folder of this
    user."""
    parts = _parts(relative)
    if not parts:
        raise Refused("no file named")
    fd = open_folder(folder, follow=True)
    try:
        for part in parts[:-1]:
            try:
                os.mkdir(part, 0o777, dir_fd=fd)
            except FileExistsError:
                pass
            try:
                next_fd = open_folder(part, dir_fd=fd)
            except Refused as error:
                raise Refused("%s: %s" % (part, error), error.errno)
            os.close(fd)
            fd = next_fd
        write_at(fd, parts[-1], data, mode)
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


def walk(top_fd, take=None, left_out=None, max_depth=MAX_DEPTH, max_entries=MAX_ENTRIES, own=True):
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
                child = open_folder(name, dir_fd=fd, own=own)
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
