"""What Wine says of a prefix, read as the program itself reads it."""

import safefiles


def prefix_arch(prefix):
    """"win32" or "win64" from the "#arch=" line among the first lines of the prefix's
    system.reg; "" when the prefix has no such file or line, or the line names something
    else. The file is one the prefix's programs can replace: a link, a pipe or a device
    there is not read."""
    try:
        head = safefiles.read_below(prefix, "system.reg", 8 * 256, whole=False)
    except OSError:
        return ""
    for line in head.split(b"\n")[:8]:
        line = line[:256].strip()
        if line.startswith(b"#arch="):
            arch = line[6:]
            return arch.decode("ascii") if arch in (b"win32", b"win64") else ""
    return ""
