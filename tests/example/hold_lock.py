# Holds a file or a folder the way another program or another user does,
# until it is killed, for the tests of the folders' locks:
#   python3 hold_lock.py HOW PATH [LINE]
# HOW is
#   run      makes PATH anew with LINE (with "{pid}" standing for its process)
#            and holds a write lock on it, as a run holds its lock file;
#   forked   the same, then starts a process that keeps the lock and ends;
#   flock    holds an flock on PATH (a file or a folder), opened for reading;
#   readlock holds a read lock on PATH, opened for reading.
# When it holds, it prints "holding <process>" (the process that holds).
import fcntl
import os
import signal
import struct
import sys

F_OFD_SETLK = 37  # fcntl.h; the lock belongs to the open file, not the process


def record_lock(descriptor, kind):
    # struct flock: type, whence, start, length, process (and padding).
    fcntl.fcntl(descriptor, F_OFD_SETLK, struct.pack("hhqqi4x", kind, os.SEEK_SET, 0, 0, 0))


how, path = sys.argv[1], sys.argv[2]
if how in ("run", "forked"):
    descriptor = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, 0o644)
    record_lock(descriptor, fcntl.F_WRLCK)
    os.write(descriptor, sys.argv[3].replace("{pid}", str(os.getpid())).encode("utf-8", "surrogateescape"))
    if how == "forked" and os.fork() != 0:
        os._exit(0)
elif how == "flock":
    descriptor = os.open(path, os.O_RDONLY)
    fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
elif how == "readlock":
    descriptor = os.open(path, os.O_RDONLY)
    record_lock(descriptor, fcntl.F_RDLCK)
else:
    sys.exit("unknown way to hold: " + how)
print("holding", os.getpid(), flush=True)
while True:
    signal.pause()
