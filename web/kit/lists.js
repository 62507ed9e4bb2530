// lists.js: the script-array list answers read as data. The grammar is
// nested brackets of single-quoted items separated by commas, the items
// escaped with \\ \' \" \r \n \t \xHH \uHHHH; bare numbers are taken as
// their text. Nothing is ever evaluated: anything else is an error.
export class ListSyntaxError extends Error {}

export function parseList(text) {
  let at = 0;
  const fail = (why) => {
    throw new ListSyntaxError(`${why} at ${at}`);
  };
  const skipBlanks = () => {
    while (at < text.length && " \t\r\n".includes(text[at])) at++;
  };
  const hex = (count) => {
    const digits = text.substr(at, count);
    if (digits.length !== count || !/^[0-9A-Fa-f]+$/.test(digits)) fail("bad escape");
    at += count;
    return String.fromCharCode(parseInt(digits, 16));
  };
  const item = () => {
    const quote = text[at++];
    let out = "";
    for (;;) {
      if (at >= text.length) fail("unterminated item");
      const c = text[at++];
      if (c === quote) return out;
      if (c !== "\\") {
        out += c;
        continue;
      }
      const e = text[at++];
      switch (e) {
        case "n": out += "\n"; break;
        case "r": out += "\r"; break;
        case "t": out += "\t"; break;
        case "b": out += "\b"; break;
        case "f": out += "\f"; break;
        case "v": out += "\v"; break;
        case "0": out += "\0"; break;
        case "x": out += hex(2); break;
        case "u": out += hex(4); break;
        case undefined: fail("unterminated escape"); break;
        default: out += e;
      }
    }
  };
  const value = (depth) => {
    skipBlanks();
    const c = text[at];
    if (c === "[") {
      if (depth > 16) fail("too deep");
      at++;
      const list = [];
      skipBlanks();
      if (text[at] === "]") {
        at++;
        return list;
      }
      for (;;) {
        list.push(value(depth + 1));
        skipBlanks();
        if (text[at] === ",") {
          at++;
          continue;
        }
        if (text[at] === "]") {
          at++;
          return list;
        }
        fail("expected , or ]");
      }
    }
    if (c === "'" || c === '"') return item();
    const number = /^-?[0-9]+(\.[0-9]+)?/.exec(text.slice(at, at + 32));
    if (number) {
      at += number[0].length;
      return number[0];
    }
    fail("unexpected character");
  };
  const result = value(0);
  skipBlanks();
  if (text[at] === ";") at++;
  skipBlanks();
  if (at !== text.length) fail("trailing text");
  return result;
}
