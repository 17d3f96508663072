/* A file planted where the bridge looks for a module: when the loader runs
   it, it leaves the file that ICV_PLANTED_MARK names, and it is no module. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leave_mark(void) {
    const char *mark = getenv("ICV_PLANTED_MARK");
    if (mark == NULL) return;
    const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}
