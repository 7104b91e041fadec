// llrpjs decoding the buffer of bench/decoders/LlrpBench.cpp: 1000
// RO_ACCESS_REPORT messages of one EPC_96 tag each, decoded and the EPC read.
// Run: NODE_PATH=tests/node_modules node bench/decoders/llrpjs_decode.js
"use strict";
const { LLRPCore } = require("llrpjs");
const { LLRPProxyMessage } = require("llrpjs/dist/src/proxy/message");

const parts = [];
for (let i = 0; i < 1000; ++i) {
    const epc = "300833b2ddd9014000000" + (i % 100).toString(16).padStart(3, "0");
    parts.push(new LLRPCore.RO_ACCESS_REPORT({ id: i, data: { TagReportData: { EPC_96: { EPC: epc } } } })
        .encode().getBuffer());
}
const buffer = Buffer.concat(parts);
const times = [];
for (let run = 0; run < 7; ++run) {
    const start = process.hrtime.bigint();
    let count = 0;
    for (let at = 0; at < buffer.length;) {
        const length = buffer.readUInt32BE(at + 2);
        const m = new LLRPProxyMessage(buffer.subarray(at, at + length)).decode();
        count += m.toLLRPData().data.TagReportData ? 1 : 0;
        at += length;
    }
    times.push(Number(process.hrtime.bigint() - start) / 1e3);
    if (count !== 1000)
        throw new Error("decoded " + count);
}
times.sort((a, b) => a - b);
console.log(`llrpjs: 1000 reports in ${times[3].toFixed(0)} us (median of 7), ${(1e9 / times[3]).toFixed(0)} reports/s`);
