// Stands in for an LLRP reader on a loopback TCP port, on llrpjs's server
// class: the messages it sends are built and the ones it receives decoded by
// llrpjs, independent of the program's own codec.
//
// It prints "PORT <n>" first, then reports on stdout:
//   CONNECTED <k>                  the k-th connection was accepted
//   MSG <k> <type> <id> <json>     a message connection k sent, as llrpjs decodes it
//   CLOSED <k>                     connection k ended
//   DONE <command>                 a command from stdin has been carried out
// Commands on stdin, one a line:
//   status <Success|Failed_...>    the ConnectionAttemptEvent status of the next connections
//   answer on|off                  answer every request with M_Success (on at start)
//   error <TYPE>                   answer requests of TYPE with an ERROR_MESSAGE ("-" for none)
//   fail <TYPE> <code> <text>      answer requests of TYPE with this status code and description
//   hold <TYPE>                    keep the response to the next request of TYPE until "release"
//   release                        send the held response
//   tags96 <hex,hex,...>           one RO_ACCESS_REPORT with an EPC_96 TagReportData per tag
//   tagsdata <hex,hex,...>         the same with EPCData
//   repeat <n> <hex>               n reports of one EPC_96 tag, in one write
//   raw <hex>                      these bytes as they are
//   bytewise <hex>                 these bytes one write a byte
//   close                          end the current connection
//   quit
"use strict";
const { LLRPServer, LLRPCore } = require("llrpjs");
const readline = require("readline");

const state = { status: "Success", answer: true, error: null, fail: null, hold: null, held: null, count: 0 };
let socket = null;
let nextId = 1000;

function report(text) {
    process.stdout.write(text + "\n");
}

const server = new LLRPServer({ host: "127.0.0.1", port: 0 });

function write(buffer) {
    return new Promise(resolve => {
        if (!socket || socket.destroyed)
            return resolve();
        socket.write(buffer, () => resolve());
    });
}

function send(message) {
    return write(message.encode().getBuffer());
}

function success() {
    return { LLRPStatus: { StatusCode: "M_Success", ErrorDescription: "" } };
}

function tagReport(kind, list) {
    const data = list.map(epc => (kind === "96" ? { EPC_96: { EPC: epc } } : { EPCData: { EPC: epc } }));
    return new LLRPCore.RO_ACCESS_REPORT({ id: nextId++, data: { TagReportData: data } });
}

function notification() {
    const micros = BigInt(Date.now()) * 1000n;
    return new LLRPCore.READER_EVENT_NOTIFICATION({
        id: 0,
        data: {
            ReaderEventNotificationData: {
                UTCTimestamp: { Microseconds: micros },
                ConnectionAttemptEvent: { Status: state.status },
            },
        },
    });
}

function responseTo(message) {
    const type = message.getName();
    const id = message.getMessageId();
    if (state.error === type)
        return new LLRPCore.ERROR_MESSAGE({
            id, data: { LLRPStatus: { StatusCode: "M_UnsupportedMessage", ErrorDescription: "not now" } } });
    const name = message.getResponseName();
    if (!name || !LLRPCore[name])
        return null;
    let data = success();
    if (state.fail && state.fail.type === type)
        data = { LLRPStatus: { StatusCode: state.fail.code, ErrorDescription: state.fail.text } };
    return new LLRPCore[name]({ id, data });
}

server.on("connection", () => {
    socket = server._tcp;
    const k = ++state.count;
    report("CONNECTED " + k);
    socket.on("close", () => report("CLOSED " + k));
    send(notification());
});

server.on("message", async m => {
    const k = state.count;
    report("MSG " + k + " " + m.getName() + " " + m.getMessageId() + " " +
           JSON.stringify(m.toLLRPData().data, (key, v) => (typeof v === "bigint" ? v.toString() : v)));
    if (!state.answer)
        return;
    const response = responseTo(m);
    if (!response)
        return;
    if (state.hold === m.getName()) {
        state.hold = null;
        state.held = response;
        return;
    }
    await send(response);
});

server.on("error", e => report("ERROR " + e.message));

async function command(line) {
    const words = line.trim().split(/\s+/);
    const [name, a, b] = words;
    switch (name) {
    case "status": state.status = a; break;
    case "answer": state.answer = a === "on"; break;
    case "error": state.error = a === "-" ? null : a; break;
    case "fail": state.fail = { type: a, code: b, text: words.slice(3).join(" ") }; break;
    case "hold": state.hold = a; break;
    case "release":
        if (state.held)
            await send(state.held);
        state.held = null;
        break;
    case "tags96": await send(tagReport("96", a.split(","))); break;
    case "tagsdata": await send(tagReport("data", a.split(","))); break;
    case "repeat": {
        const parts = [];
        for (let i = 0; i < Number(a); ++i)
            parts.push(tagReport("96", [b]).encode().getBuffer());
        await write(Buffer.concat(parts));
        break;
    }
    case "raw": await write(Buffer.from(a, "hex")); break;
    case "bytewise": {
        const bytes = Buffer.from(a, "hex");
        for (let i = 0; i < bytes.length; ++i) {
            await write(bytes.subarray(i, i + 1));
            await new Promise(r => setTimeout(r, 2));
        }
        break;
    }
    case "close":
        if (socket)
            await new Promise(r => { socket.once("close", r); socket.destroy(); });
        break;
    case "quit":
        process.exit(0);
    default:
        report("UNKNOWN " + line);
        return;
    }
    report("DONE " + name);
}

server.listen();
server._server.on("listening", () => report("PORT " + server._server.address().port));
let queue = Promise.resolve();
readline.createInterface({ input: process.stdin }).on("line", line => {
    queue = queue.then(() => command(line));
}).on("close", () => process.exit(0));
