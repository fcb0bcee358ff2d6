// The text of a firmware file for the simulated servo (target 01 02, model SERVO), as the page's
// tests and the page's benchmark make it before the core's maker turns it into a *.sfw file:
// the header, one erase line, then records of 16 bytes up to size bytes, and (unless the
// benchmark leaves it out, as bench/benchfirmware.h does) the end record.

function hex2(value) {
  return (value & 0xff).toString(16).padStart(2, "0").toUpperCase();
}

export function firmwareText(size, { endRecord = true } = {}) {
  let text = "@0102SERVO   \r\n$0000\r\n";
  for (let address = 0; address < size; address += 16) {
    let line = ":10" + hex2(address >> 8) + hex2(address) + "00";
    let sum = 0x10 + (address >> 8) + (address & 0xff);
    for (let i = 0; i < 16; ++i) {
      const b = (address / 16 + i * 7) & 0xff;
      line += hex2(b);
      sum += b;
    }
    text += line + hex2(-sum) + "\r\n";
  }
  return endRecord ? text + ":00000001FF\r\n" : text;
}
