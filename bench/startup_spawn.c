/* Times whole processes: each round starts every command once, one after the
 * other (the order turned each round, so that a change of the machine's load
 * falls on all alike), standard output to /dev/null, and waits for it. Prints
 * each command's median and the ratio of each median to the first's.
 * Usage: startup_spawn ROUNDS COMMAND [-- COMMAND]... (each COMMAND is a
 * program and its arguments). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { max_commands = 8 };

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static double run_once(char **argv, const posix_spawn_file_actions_t *actions) {
    pid_t pid;
    int status;
    const double start = now_us();
    if (posix_spawn(&pid, argv[0], actions, NULL, argv, environ) != 0) {
        perror(argv[0]);
        exit(2);
    }
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed\n", argv[0]);
        exit(2);
    }
    return now_us() - start;
}

static int by_value(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s ROUNDS COMMAND [-- COMMAND]...\n", argv[0]);
        return 2;
    }
    const int rounds = atoi(argv[1]);
    char **commands[max_commands];
    int count = 0;
    commands[count++] = &argv[2];
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--") != 0) continue;
        argv[i] = NULL;
        if (count == max_commands || i + 1 == argc) return 2;
        commands[count++] = &argv[i + 1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    double *times = calloc((size_t)(rounds * count), sizeof *times);
    for (int c = 0; c < count; ++c) run_once(commands[c], &actions); /* warm the caches */
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < count; ++k) {
            const int c = (r + k) % count;
            times[c * rounds + r] = run_once(commands[c], &actions);
        }
    }
    double first = 0;
    for (int c = 0; c < count; ++c) {
        qsort(&times[c * rounds], (size_t)rounds, sizeof *times, by_value);
        const double median = times[c * rounds + rounds / 2];
        if (c == 0) first = median;
        printf("%8.1f us  %5.2fx  ", median, median / first);
        for (char **word = commands[c]; *word != NULL; ++word) printf(" %s", *word);
        printf("\n");
    }
    free(times);
    return 0;
}
