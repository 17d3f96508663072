/* A program built against an installed host library, as any user's program
 * would be: converts GB2312 (the two characters "ni hao") to UTF-8 and
 * writes the result. */
#include <icvhost.h>
#include <stdio.h>

int main(void) {
    char input[] = "\xC4\xE3\xBA\xC3\n";
    char output[32];
    char *in = input;
    char *out = output;
    size_t in_left = sizeof input - 1;
    size_t out_left = sizeof output;

    const icvh_t cd = icvh_open("UTF-8", "GB2312");
    if (cd == (icvh_t)-1) {
        perror("icvh_open");
        return 1;
    }
    if (icvh_iconv(cd, &in, &in_left, &out, &out_left) == (size_t)-1) {
        perror("icvh_iconv");
        return 1;
    }
    icvh_close(cd);
    fwrite(output, 1, sizeof output - out_left, stdout);
    return 0;
}
