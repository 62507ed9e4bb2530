// cipher.js: the encrypted request document as the programs read it: the
// document URL-encoded, padded (p bytes of value p, 1 to 8), Blowfish ECB
// under the console key, standard Base64, URL-encoded again for transport.
import { Blowfish } from "./blowfish.js";

const utf8 = new TextEncoder();
const HEX = "0123456789ABCDEF";

// Every byte of the UTF-8 text except A-Z a-z 0-9 - _ . ~ as %XX.
export function urlEncode(text) {
  const bytes = utf8.encode(text);
  let out = "";
  for (const c of bytes) {
    if ((c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || (c >= 0x30 && c <= 0x39) ||
        c === 0x2d || c === 0x5f || c === 0x2e || c === 0x7e) {
      out += String.fromCharCode(c);
    } else {
      out += "%" + HEX[c >> 4] + HEX[c & 15];
    }
  }
  return out;
}

export function base64(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

// Base64 of the padded, encrypted bytes of `plaintext` (a string, sent as
// UTF-8).
export function encryptText(key, plaintext) {
  const data = utf8.encode(plaintext);
  const pad = 8 - (data.length % 8);
  const padded = new Uint8Array(data.length + pad);
  padded.set(data);
  padded.fill(pad, data.length);
  return base64(new Blowfish(utf8.encode(key)).encryptBlocks(padded));
}

// The value of an exml (or ejson) parameter carrying `documentText`, ready
// for a form body.
export function encryptedParam(key, documentText) {
  return urlEncode(encryptText(key, urlEncode(documentText)));
}
