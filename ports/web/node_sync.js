// The headless runner for Node.js writes its files through Node's own calls
// (NODERAWFS), where emscripten's fsync does nothing. Every fsync the game
// makes (a saved file, a line of the history, a folder's new names) goes to
// Node's fs.fsyncSync, so that the runner's saves reach the disk as the
// native runner's do.
mergeInto(LibraryManager.library, {
  fd_sync__deps: ['$SYSCALLS', '$FS', '$ERRNO_CODES'],
  fd_sync__sig: 'ii',
  fd_sync: function(fd) {
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
      require('fs').fsyncSync(stream.nfd);
      return 0;
    } catch (e) {
      if (e instanceof FS.ErrnoError) {
        return e.errno;
      }
      // A file system that cannot sync a folder says so as the system does.
      return ERRNO_CODES[e.code] || {{{ cDefine('EIO') }}};
    }
  },
});
