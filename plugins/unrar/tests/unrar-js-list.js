// Lists a RAR archive with node-unrar-js (the RAR library itself, built for
// JavaScript), extracting every entry with the password:
//   node unrar-js-list.js <node-unrar-js folder> <archive> <password>
// One line per entry: name, size and the CRC-32 of the extracted bytes in
// hex; an entry that could not be extracted gives "FAILED" for the CRC.
// An archive that cannot be read gives one line "ERROR <reason>".
'use strict';
const fs = require('fs');
const { createExtractorFromData } = require(process.argv[2]);

const table = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
  return ((c ^ 0xffffffff) >>> 0).toString(16).padStart(8, '0');
}

(async () => {
  try {
    const data = Uint8Array.from(fs.readFileSync(process.argv[3])).buffer;
    const extractor = await createExtractorFromData({ data, password: process.argv[4] });
    const { files } = extractor.extract();
    const lines = [];
    try {
      // Entries are extracted as the loop reaches them.
      for (const file of files) {
        const name = file.fileHeader.name;
        if (file.fileHeader.flags.directory)
          lines.push(`${name} 0 folder`);
        else if (file.extraction)
          lines.push(`${name} ${file.extraction.length} ${crc32(file.extraction)}`);
        else
          lines.push(`${name} 0 FAILED`);
      }
    } catch (e) {
      lines.push('ERROR ' + (e.reason || e.message));
    }
    console.log(lines.join('\n'));
  } catch (e) {
    console.log('ERROR ' + (e.reason || e.message));
  }
})();
