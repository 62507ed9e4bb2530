// blowfish.js: the Blowfish block cipher (16 rounds, 64-bit blocks) keyed as
// the console's programs key it: the key's bytes up to its first NUL, at
// most 56, taken cyclically as big-endian 32-bit words.
import { INITIAL_P, INITIAL_S } from "./blowfish_tables.js";

const MAX_KEY_BYTES = 56;

export class Blowfish {
  constructor(keyBytes) {
    let key = keyBytes;
    const nul = key.indexOf(0);
    if (nul >= 0) key = key.subarray(0, nul);
    if (key.length === 0) throw new Error("empty key");
    if (key.length > MAX_KEY_BYTES) key = key.subarray(0, MAX_KEY_BYTES);
    this.p = Uint32Array.from(INITIAL_P);
    this.s = Uint32Array.from(INITIAL_S);
    let j = 0;
    for (let i = 0; i < 18; i++) {
      let data = 0;
      for (let b = 0; b < 4; b++) {
        data = ((data << 8) | key[j]) >>> 0;
        j = (j + 1) % key.length;
      }
      this.p[i] = (this.p[i] ^ data) >>> 0;
    }
    const halves = [0, 0];
    for (let i = 0; i < 18; i += 2) {
      this.encipher(halves);
      this.p[i] = halves[0];
      this.p[i + 1] = halves[1];
    }
    for (let i = 0; i < 1024; i += 2) {
      this.encipher(halves);
      this.s[i] = halves[0];
      this.s[i + 1] = halves[1];
    }
  }

  round(x) {
    const s = this.s;
    return ((((s[x >>> 24] + s[256 + ((x >>> 16) & 0xff)]) >>> 0) ^ s[512 + ((x >>> 8) & 0xff)]) +
      s[768 + (x & 0xff)]) >>> 0;
  }

  // Enciphers [left, right] in place.
  encipher(halves) {
    let l = halves[0];
    let r = halves[1];
    for (let i = 0; i < 16; i += 2) {
      l = (l ^ this.p[i]) >>> 0;
      r = (r ^ this.round(l)) >>> 0;
      r = (r ^ this.p[i + 1]) >>> 0;
      l = (l ^ this.round(r)) >>> 0;
    }
    l = (l ^ this.p[16]) >>> 0;
    r = (r ^ this.p[17]) >>> 0;
    halves[0] = r;
    halves[1] = l;
  }

  // ECB over whole 8-byte blocks of `bytes` (a Uint8Array whose length is a
  // multiple of 8); a new array.
  encryptBlocks(bytes) {
    const out = new Uint8Array(bytes.length);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const outView = new DataView(out.buffer);
    const halves = [0, 0];
    for (let i = 0; i < bytes.length; i += 8) {
      halves[0] = view.getUint32(i, false);
      halves[1] = view.getUint32(i + 4, false);
      this.encipher(halves);
      outView.setUint32(i, halves[0], false);
      outView.setUint32(i + 4, halves[1], false);
    }
    return out;
  }
}
