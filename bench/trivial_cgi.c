/* trivial_cgi.c: the baseline of the HTTP benchmarks (bench/http_bench): a
 * CGI program that ignores its request and prints one fixed small answer, so
 * a request to it costs what lighttpd and process start-up cost and nothing
 * else. */
#include <stdio.h>

int main(void) {
  fputs(
      "Content-Type: text/xml\n\n"
      "<?xml version='1.0' encoding='utf-8'?><Response>TRUE</Response>",
      stdout);
  return 0;
}
