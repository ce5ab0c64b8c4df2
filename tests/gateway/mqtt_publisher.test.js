"use strict";
// vorlask-mqtt against a real Mosquitto broker, the real server and simulated PLCs: JSON topics
// with retained values, status and will, writes only when allowed, broker and door losses;
// Sparkplug B births, data, deaths and commands decoded with the Sparkplug codec.
const test = require("node:test");
const assert = require("node:assert");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { demoWorld, waitFor, BIN, SRC } = require("./harness");

const modules = path.join(SRC, "gateway/mqtt/node_modules");
const mqtt = require(path.join(modules, "mqtt"));
const sparkplug = require(path.join(modules, "sparkplug-payload")).get("spBv1.0");

// What the server has for an item, from the PLC.
function deviceValue(world, item) {
    const out = execFileSync(path.join(BIN, "vorlask-cli"), ["read", "--device", item], { env: { ...process.env, ...world.env } });
    return out.toString().split("\t")[1];
}

// The last "topic payload" line of a mosquitto_sub for topic, parsed; undefined when none yet.
// Only whole lines count: the output may have arrived up to the middle of one.
function last(sub, topic) {
    const lines = sub.out.slice(0, sub.out.lastIndexOf("\n") + 1).split("\n").filter((l) => l.startsWith(`${topic} `));
    if (!lines.length) return undefined;
    const text = lines[lines.length - 1].slice(topic.length + 1);
    try {
        return JSON.parse(text);
    } catch {
        return text;
    }
}

// Publishes payload on topic with a client of its own (retained when asked).
async function publish(url, topic, payload, retain = false) {
    const c = await mqtt.connectAsync(url, { reconnectPeriod: 0 });
    await c.publishAsync(topic, payload, { qos: 1, retain });
    await c.endAsync();
}

test("JSON: retained values and status, changes, writes only when allowed, will, broker and door losses", async (t) => {
    const world = await demoWorld();
    t.after(() => world.stop());
    const url = await world.broker();
    let publisher = await world.mqtt(url, ["--node", "cell1", "--rate", "250", "--items", "Press", "--items", "Oven.*Total"]);
    const sub = world.subscriber("vorlask/cell1/#");

    await t.test("selected items arrive retained with their quality, changes follow", async () => {
        // A value read before the PLC first answered may come first, with its quality: wait
        // for the PLC's own.
        const good = (topic, value) => {
            const m = last(sub, topic);
            return m && m.quality === 192 && JSON.stringify(m.value) === JSON.stringify(value) && m;
        };
        await waitFor("online", () => last(sub, "vorlask/cell1/$status") === "online");
        const setpoint = await waitFor("the setpoint", () => good("vorlask/cell1/Press/Setpoint", 500));
        assert.ok(Math.abs(setpoint.ts - Date.now()) < 60000, "ts is the cache's time stamp");
        await waitFor("an array and a string", () => good("vorlask/cell1/Press/Recipe/Speeds", [100, 200, 300, 400]) && last(sub, "vorlask/cell1/Press/Recipe/Name"));
        await waitFor("the globbed Oven items", () => last(sub, "vorlask/cell1/Oven/Total") && last(sub, "vorlask/cell1/Oven/BcdTotal"));
        // The counter is published once it has a value: it may come after the setpoint.
        const first = (await waitFor("the counter", () => last(sub, "vorlask/cell1/Press/Counter"))).value;
        await waitFor("the animated counter to move", () => last(sub, "vorlask/cell1/Press/Counter").value !== first);
        assert.ok(!/vorlask\/cell1\/(Packer|Oven\/Hours)/.test(sub.out), "unselected items are not published");
        // A newcomer gets the retained values at once.
        const late = world.subscriber("vorlask/cell1/Press/Setpoint", ["-C", "1", "-W", "20"]);
        await late.exited;
        assert.equal(JSON.parse(late.out.split(" ").slice(1).join(" ")).value, 500);
        // Each PLC's own status, retained beside its items.
        const own = await waitFor("Press's mode and model", () => {
            const s = last(sub, "vorlask/cell1/$plc/Press");
            return s && s.mode === "MONITOR" && s.model && s;
        });
        assert.deepEqual([own.fatal, own.fals, own.lastResult, own.modelCode], [false, false, 0, 0x12]);
    });

    await t.test("without --allow-writes a set message is ignored and counted", async () => {
        await publish(url, "vorlask/cell1/Press/Setpoint/set", JSON.stringify({ value: 1234 }));
        await waitFor("the publisher to say it ignored it", () => /ignored a write request on vorlask\/cell1\/Press\/Setpoint\/set/.test(publisher.err));
        assert.equal(deviceValue(world, "Press.Setpoint"), "500");
        assert.equal(last(sub, "vorlask/cell1/Press/Setpoint/set/result"), undefined);
    });

    await t.test("killing the publisher turns $status offline through the will", async () => {
        publisher.signal("SIGKILL");
        await publisher.exited;
        await waitFor("offline", () => last(sub, "vorlask/cell1/$status") === "offline", 60000);
        // A retained request left on the broker meanwhile is old news: it must not be carried
        // out when the publisher comes back.
        await publish(url, "vorlask/cell1/Press/Recipe/Temperature/set", JSON.stringify({ value: 99 }), true);
    });

    await t.test("with --allow-writes a set message writes and its result is published", async () => {
        publisher = await world.mqtt(url, ["--node", "cell1", "--rate", "250", "--items", "Press", "--allow-writes"]);
        await waitFor("online again", () => last(sub, "vorlask/cell1/$status") === "online");
        const cases = [
            [{ value: 1234 }, { ok: true }, "1234"],
            [{ value: "many" }, { ok: false }, "1234"],
            [{ value: 70000 }, { ok: false }, "1234"],
            ["not json", { ok: false }, "1234"],
        ];
        for (const [request, expected, after] of cases) {
            const before = sub.out.length;
            await publish(url, "vorlask/cell1/Press/Setpoint/set", typeof request === "string" ? request : JSON.stringify(request));
            const result = await waitFor("the result", () => /Setpoint\/set\/result .*\n/.test(sub.out.slice(before)) && last(sub, "vorlask/cell1/Press/Setpoint/set/result"));
            assert.equal(result.ok, expected.ok, JSON.stringify(request));
            if (!expected.ok) assert.ok(result.error, "a refusal says why");
            assert.equal(deviceValue(world, "Press.Setpoint"), after);
        }
        await waitFor("the written value published", () => last(sub, "vorlask/cell1/Press/Setpoint").value === 1234);
        await publish(url, "vorlask/cell1/Press/Setpoint/set", JSON.stringify({ value: 777 }));
        await waitFor("the later write", () => deviceValue(world, "Press.Setpoint") === "777");
        assert.equal(deviceValue(world, "Press.Recipe.Temperature"), "180.5");
        await publish(url, "vorlask/cell1/Press/Recipe/Temperature/set", "", true); // clear it
    });

    await t.test("a broker restart and a lost door are recovered", async () => {
        await world.mosquitto.stop();
        await world.broker(); // same port, empty: every retained value must come again
        const fresh = world.subscriber("vorlask/cell1/#");
        await waitFor("values again after the broker's restart", () => last(fresh, "vorlask/cell1/$status") === "online" && last(fresh, "vorlask/cell1/Press/Setpoint"), 60000);
        assert.equal(last(fresh, "vorlask/cell1/Press/Setpoint").value, 777);
        await world.vorlask.stop();
        await waitFor("offline while the door is gone", () => last(fresh, "vorlask/cell1/$status") === "offline", 60000);
        await world.server();
        await waitFor("online when the server is back", () => last(fresh, "vorlask/cell1/$status") === "online", 60000);
        const counter = (await waitFor("the counter", () => last(fresh, "vorlask/cell1/Press/Counter"))).value;
        await waitFor("changes again", () => last(fresh, "vorlask/cell1/Press/Counter").value !== counter, 60000);
    });
});

test("Sparkplug B: births, data, seq, commands, a PLC's death and rebirth, the node's death", async (t) => {
    const world = await demoWorld();
    t.after(() => world.stop());
    const url = await world.broker();
    const messages = [];
    const host = await mqtt.connectAsync(url, { reconnectPeriod: 0 });
    t.after(() => host.endAsync());
    host.on("message", (topic, payload) => messages.push({ topic, type: topic.split("/")[2], device: topic.split("/")[4], ...sparkplug.decodePayload(payload) }));
    await host.subscribeAsync("spBv1.0/plant/#", { qos: 1 });
    const publisher = await world.mqtt(url, ["--format", "sparkplug", "--group", "plant", "--node", "cell2", "--rate", "250", "--allow-writes",
        "--items", "Press", "--items", "Packer"]);
    const find = (type, device, from = 0) => messages.slice(from).find((m) => m.type === type && m.device === device);
    const metric = (m, name) => m.metrics.find((x) => x.name === name);
    const num = (v) => (v && typeof v.toNumber === "function" ? v.toNumber() : v);

    const nbirth = await waitFor("NBIRTH", () => find("NBIRTH"));
    assert.equal(num(nbirth.seq), 0);
    const bdSeq = num(metric(nbirth, "bdSeq").value);
    assert.equal(metric(nbirth, "Node Control/Rebirth").value, false);

    await t.test("each PLC is born with every metric, then sends its changes", async () => {
        const press = await waitFor("DBIRTH Press", () => find("DBIRTH", "Press"));
        const setpoint = metric(press, "Setpoint");
        assert.deepEqual([setpoint.type, setpoint.value, setpoint.properties.Quality.value], ["Int16", 500, 192]);
        assert.deepEqual(["Recipe.Speeds[0]", "Recipe.Speeds[3]"].map((n) => metric(press, n).value), [100, 400]);
        assert.equal(metric(press, "Recipe.Name").type, "String");
        assert.ok(!metric(press, "Recipe.Speeds[4]"), "no more elements than the array has");
        const from = messages.indexOf(press);
        const counter = await waitFor("the counter's change in a DDATA", () =>
            messages.slice(from).find((m) => m.type === "DDATA" && m.device === "Press" && metric(m, "Counter")));
        assert.notEqual(metric(counter, "Counter").value, metric(press, "Counter").value);
        assert.ok(!metric(counter, "Setpoint"), "DDATA carries the changes only");
        assert.equal(metric(press, "_Status/Fatal").value, false, "the PLC's own status is born with it");
        await waitFor("Press's mode as a metric", () => messages.slice(from).some((m) =>
            m.device === "Press" && ["DBIRTH", "DDATA"].includes(m.type) && metric(m, "_Status/Mode") && metric(m, "_Status/Mode").value === "MONITOR"));
        const seqs = messages.filter((m) => m.type !== "NDEATH" && !m.type.endsWith("CMD")).map((m) => num(m.seq));
        seqs.forEach((s, i) => assert.equal(s, i % 256, "seq counts every message from NBIRTH on"));
    });

    await t.test("DCMD writes a scalar and an array element", async () => {
        const command = sparkplug.encodePayload({ timestamp: Date.now(), metrics: [
            { name: "Setpoint", type: "Int16", value: -42 },
            { name: "Recipe.Speeds[1]", type: "UInt16", value: 7 },
        ] });
        await host.publishAsync("spBv1.0/plant/DCMD/cell2/Press", Buffer.from(command));
        await waitFor("the writes", () => deviceValue(world, "Press.Setpoint") === "-42" && deviceValue(world, "Press.Recipe.Speeds") === "[100,7,300,400]");
    });

    await t.test("a PLC whose line fails dies and is born again when it answers", async () => {
        const from = messages.length;
        await world.sims.get("com2").stop();
        await waitFor("DDEATH Packer", () => find("DDEATH", "Packer", from), 60000);
        await world.plcsim("com2", ["--image", path.join(SRC, "examples/demo_com2.img")]);
        const reborn = await waitFor("DBIRTH Packer", () => find("DBIRTH", "Packer", from), 60000);
        assert.equal(metric(reborn, "Line.BcdCodes[2]").value, 9999);
    });

    await t.test("a rebirth command repeats the births; killing the node sends its NDEATH", async () => {
        const from = messages.length;
        const rebirth = sparkplug.encodePayload({ timestamp: Date.now(), metrics: [{ name: "Node Control/Rebirth", type: "Boolean", value: true }] });
        await host.publishAsync("spBv1.0/plant/NCMD/cell2", Buffer.from(rebirth));
        await waitFor("NBIRTH and DBIRTHs again", () => find("NBIRTH", undefined, from) && find("DBIRTH", "Press", from) && find("DBIRTH", "Packer", from));
        publisher.signal("SIGKILL");
        const death = await waitFor("NDEATH", () => find("NDEATH", undefined, from), 60000);
        assert.equal(num(metric(death, "bdSeq").value), bdSeq, "the will's bdSeq is the birth's");
    });
});

test("vorlask --mqtt runs the publisher on its door and stops it with the server", async (t) => {
    const world = await demoWorld();
    t.after(() => world.stop());
    const url = await world.broker();
    const sub = world.subscriber("vorlask/cell3/#");
    await world.vorlask.stop();
    const server = await world.server(["--mqtt", url, "--mqtt-args", "--node cell3 --items Press.Setpoint"]);
    await waitFor("online", () => last(sub, "vorlask/cell3/$status") === "online" && last(sub, "vorlask/cell3/Press/Setpoint"));
    await server.stop();
    await waitFor("offline", () => last(sub, "vorlask/cell3/$status") === "offline");
    assert.match(server.err, /vorlask-mqtt: publishing 1 items/);
});

test("unsafe broker settings are refused with one line, and no password ever shows", () => {
    const { spawnSync } = require("node:child_process");
    const cases = [
        [["--broker", "mqtt://op:secret@127.0.0.1:1883"], /no user or password in the URL/],
        [["--broker", "mqtt://127.0.0.1:1883", "--ca", "/dev/null"], /--ca is for TLS/],
        [["--broker", "mqtt://127.0.0.1:1883", "--password-file", "/dev/null"], /--password-file needs --user/],
    ];
    for (const [args, reason] of cases) {
        const r = spawnSync(path.join(BIN, "vorlask-mqtt"), args, { encoding: "utf8", timeout: 30000 });
        assert.equal(r.status, 2, args.join(" "));
        assert.match(r.stderr.split("\n")[0], reason);
        assert.doesNotMatch(r.stderr, /secret/);
    }
});
