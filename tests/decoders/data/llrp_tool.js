// Decodes and encodes LLRP messages with llrpjs, one per line, independent of
// the program's own codec. Input lines:
//   decode <hex>     prints the message as llrpjs reads it: JSON {type, id, data}
//   encode <json>    prints the bytes llrpjs builds from {type, id, data}, in hex
// Every input line gives one output line; a failure prints "ERROR <text>".
"use strict";
const { LLRPCore } = require("llrpjs");
const { LLRPProxyMessage } = require("llrpjs/dist/src/proxy/message");
const readline = require("readline");

const bigints = (key, v) => (typeof v === "bigint" ? v.toString() : v);

readline.createInterface({ input: process.stdin }).on("line", line => {
    const space = line.indexOf(" ");
    const verb = line.slice(0, space);
    const rest = line.slice(space + 1);
    try {
        if (verb === "decode") {
            const m = new LLRPProxyMessage(Buffer.from(rest, "hex")).decode();
            process.stdout.write(JSON.stringify({ type: m.getName(), id: m.getMessageId(),
                                                  data: m.toLLRPData().data }, bigints) + "\n");
        } else if (verb === "encode") {
            const json = JSON.parse(rest);
            const m = new LLRPCore[json.type]({ id: json.id, data: json.data });
            process.stdout.write(m.encode().getBuffer().toString("hex") + "\n");
        } else {
            process.stdout.write("ERROR unknown verb " + verb + "\n");
        }
    } catch (e) {
        process.stdout.write("ERROR " + String(e.message).replace(/\n/g, " ") + "\n");
    }
});
