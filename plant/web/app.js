// The live view of the logger's two channels. Talks to the server over /api/state,
// /api/events (server-sent events), /api/trend, /api/login and /api/ack; nothing else.
// Memory stays flat however long the page is open: every array below has a bound and the
// DOM is updated in place (the alarm rows are replaced, never appended to).
"use strict";

(function () {
    const CHANNELS = 2;
    // Samples kept per channel for the test hook (window.vantrelDebug), the newest last.
    const KEPT_SAMPLES = 4096;
    // Samples that arrive while a trend is being fetched wait here (at most this many).
    const PENDING_LIMIT = 16384;
    const RECONNECT_MS = 2000;
    const RETRY_MS = 2000;

    // The newest `limit` items, in a fixed array: a push never moves or reallocates.
    class Ring {
        constructor(limit) {
            this.items = new Array(limit);
            this.limit = limit;
            this.start = 0;
            this.length = 0;
        }

        push(item) {
            if (this.length < this.limit) {
                this.items[(this.start + this.length++) % this.limit] = item;
            } else {
                this.items[this.start] = item;
                this.start = (this.start + 1) % this.limit;
            }
        }

        last() {
            return this.length ? this.items[(this.start + this.length - 1) % this.limit] : undefined;
        }

        // The newest n (all without n), oldest first, as a new array.
        newest(n) {
            const count = Math.min(n === undefined ? this.length : n, this.length);
            const out = new Array(count);
            for (let k = 0; k < count; k++)
                out[k] = this.items[(this.start + this.length - count + k) % this.limit];
            return out;
        }

        clear() {
            this.items.fill(undefined);
            this.start = 0;
            this.length = 0;
        }
    }

    const state = {
        station: "",
        intervalMs: 0,
        loggedIn: false,
        lastTick: -1,
        lastTime: "",
        shownTime: "",
        channels: [],
    };
    // What the test hook reads: the ticks as they came, holes and repeats in their order.
    const seen = { ticks: new Ring(KEPT_SAMPLES), holes: 0, repeats: 0, gaps: 0, events: 0 };
    let source = null;
    let reconnectTimer = null;
    let broken = false;

    function $(id) { return document.getElementById(id); }

    // "2026-12-24T10:15:30.123Z" as "2026-12-24 10:15:30.123 UTC".
    function utcText(iso) {
        return typeof iso === "string" ? iso.replace("T", " ").replace(/Z$/, " UTC") : "";
    }

    async function getJson(url) {
        const response = await fetch(url, { credentials: "same-origin", cache: "no-store" });
        if (!response.ok)
            throw new Error(url + ": " + response.status);
        return response.json();
    }

    async function postJson(url, body, extraHeaders) {
        const headers = Object.assign({ "Content-Type": "application/json" }, extraHeaders || {});
        const response = await fetch(url, {
            method: "POST", credentials: "same-origin", headers, body: JSON.stringify(body),
        });
        let answer = null;
        try { answer = await response.json(); } catch (e) { answer = null; }
        return { status: response.status, answer };
    }

    // ---- the channels' readings ----

    function channelView(c) {
        const root = $("ch" + (c + 1));
        return {
            meter: root.querySelector(".meter"),
            value: root.querySelector(".value"),
            unit: root.querySelector(".unit"),
            current: root.querySelector(".current"),
            klass: root.querySelector(".class"),
            alarm: root.querySelector(".alarm"),
            recording: root.querySelector(".recording"),
        };
    }

    function showReading(c, sample) {
        const ch = state.channels[c];
        const view = ch.view;
        view.value.textContent = String(sample.value);
        view.unit.textContent = ch.unit;
        view.current.textContent = sample.current + " mA";
        view.klass.textContent = sample.class;
        view.alarm.textContent = sample.alarm;
        // The same three looks as the meters window: none, acknowledged, waiting.
        const look = sample.alarm === "unacknowledged" ? "unacknowledged"
            : sample.alarm === "none" ? "" : "acknowledged";
        if (ch.look !== look) {
            view.meter.classList.remove("unacknowledged", "acknowledged");
            if (look)
                view.meter.classList.add(look);
            ch.look = look;
        }
    }

    function showRecording(c) {
        const ch = state.channels[c];
        ch.view.recording.textContent = ch.recording
            ? ch.recording.count + " samples since " + utcText(ch.recording.startUtc) : "not recording";
    }

    function takeTick(tick) {
        if (tick.tick <= state.lastTick) {
            seen.repeats++;
            return;
        }
        if (state.lastTick >= 0 && tick.tick !== state.lastTick + 1)
            seen.holes++;
        state.lastTick = tick.tick;
        seen.ticks.push(tick.tick);
        state.lastTime = tick.time;
        for (let c = 0; c < CHANNELS && c < tick.ch.length; c++) {
            const sample = tick.ch[c];
            const ch = state.channels[c];
            ch.kept.push({
                tick: tick.tick, time: tick.time, i: sample.i, ad: sample.ad,
                current: sample.current, value: sample.value, class: sample.class,
                alarm: sample.alarm,
            });
            if (sample.i >= 0) {
                if (ch.recording && sample.i + 1 > ch.recording.count)
                    ch.recording.count = sample.i + 1;
                ch.trend.take(sample.i, sample.ad, sample.value);
            }
        }
    }

    function showLatest() {
        if (state.lastTime !== state.shownTime) {
            state.shownTime = state.lastTime;
            $("clock").textContent = utcText(state.lastTime);
        }
        for (let c = 0; c < CHANNELS; c++) {
            const ch = state.channels[c];
            const last = ch.kept.last();
            if (last && last.tick !== ch.shownTick) {
                ch.shownTick = last.tick;
                showReading(c, last);
                showRecording(c);
            }
        }
    }

    // ---- the trend of one channel's recording ----

    // Min/max per pixel column of [from, to), or every sample where they fit. Live samples
    // extend the whole span; a zoomed stretch stays as it was fetched.
    class Trend {
        constructor(c, element) {
            this.c = c;
            this.element = element;
            this.from = 0;
            this.to = 0;
            this.width = 1;
            this.detail = true;
            this.perColumn = 1;   // samples per column while the whole span is shown
            this.zoomed = false;
            this.loading = false;
            this.pending = new Ring(PENDING_LIMIT);
            // Column starts, minimum and maximum values (for detail: one sample each).
            this.x = [];
            this.lo = [];
            this.hi = [];
            this.loAd = [];
            this.hiAd = [];
            this.count = [];      // samples held by each column
            this.plot = null;
            this.generation = 0;
            this.retry = null;
            this.dirty = false;
        }

        pixelWidth() {
            return Math.max(1, Math.min(4096, Math.floor(this.element.clientWidth) || 600));
        }

        make() {
            const self = this;
            const opts = {
                width: this.pixelWidth(),
                height: 220,
                scales: { x: { time: false } },
                axes: [{ label: "sample" }, { label: state.channels[this.c].unit }],
                series: [
                    { label: "sample" },
                    { label: "min", stroke: "rgb(0, 90, 200)", width: 1, points: { show: false } },
                    { label: "max", stroke: "rgb(0, 90, 200)", width: 1, points: { show: false } },
                ],
                bands: [{ series: [2, 1], fill: "rgba(0, 90, 200, 0.25)" }],
                cursor: {
                    drag: { x: true, y: false, setScale: false },
                    bind: {
                        dblclick: () => () => { self.whole(); return null; },
                    },
                },
                legend: { show: true },
                hooks: {
                    setSelect: [u => {
                        if (u.select.width < 2)
                            return;
                        const a = Math.floor(u.posToVal(u.select.left, "x"));
                        const b = Math.ceil(u.posToVal(u.select.left + u.select.width, "x"));
                        u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
                        self.zoom(a, b);
                    }],
                },
            };
            this.plot = new uPlot(opts, [[], [], []], this.element);
        }

        clear() {
            this.x.length = 0; this.lo.length = 0; this.hi.length = 0;
            this.loAd.length = 0; this.hiAd.length = 0; this.count.length = 0;
        }

        fill(answer) {
            this.clear();
            this.from = answer.from;
            this.to = answer.to;
            this.detail = answer.detail;
            if (answer.detail) {
                for (const s of answer.samples) {
                    this.x.push(s.i); this.lo.push(s.value); this.hi.push(s.value);
                    this.loAd.push(s.ad); this.hiAd.push(s.ad); this.count.push(1);
                }
            } else {
                const cols = answer.columns;
                for (let k = 0; k < cols.length; k++) {
                    const col = cols[k];
                    const end = k + 1 < cols.length ? cols[k + 1].i : answer.to;
                    this.x.push(col.i); this.lo.push(col.min); this.hi.push(col.max);
                    this.loAd.push(col.minAd); this.hiAd.push(col.maxAd);
                    this.count.push(end - col.i);
                }
            }
        }

        draw() {
            if (this.plot)
                this.plot.setData([this.x, this.lo, this.hi]);
        }

        async fetchSpan(from, to) {
            const width = this.pixelWidth();
            let url = "/api/trend?ch=" + (this.c + 1) + "&width=" + width;
            if (from !== null)
                url += "&from=" + from + "&to=" + to;
            const generation = ++this.generation;
            this.loading = true;
            try {
                const answer = await getJson(url);
                if (generation !== this.generation)
                    return false;
                this.width = width;
                this.fill(answer);
                return true;
            } finally {
                if (generation === this.generation)
                    this.loading = false;
            }
        }

        // The recording's whole span; the samples that came meanwhile are added after it.
        async whole() {
            this.zoomed = false;
            clearTimeout(this.retry);
            if (!state.channels[this.c].recording) {
                ++this.generation;
                this.loading = false;
                this.clear();
                this.pending.clear();
                this.from = this.to = 0;
                this.draw();
                return;
            }
            try {
                if (!(await this.fetchSpan(null, null)))
                    return;
            } catch (e) {
                // Live samples wait (bounded) for the next try instead of each asking anew.
                this.loading = true;
                this.retry = setTimeout(() => this.whole(), RETRY_MS);
                return;
            }
            const n = this.to - this.from;
            this.perColumn = this.detail ? 1 : Math.max(1, Math.ceil(n / this.width));
            const waiting = this.pending.newest();
            this.pending.clear();
            for (const s of waiting)
                this.take(s[0], s[1], s[2]);
            this.draw();
        }

        async zoom(a, b) {
            const count = state.channels[this.c].recording ? state.channels[this.c].recording.count : 0;
            a = Math.max(0, a);
            b = Math.min(Math.max(count, this.to), b);
            if (b - a < 2)
                return;
            this.zoomed = true;
            this.pending.clear();
            try {
                if (await this.fetchSpan(a, b))
                    this.draw();
            } catch (e) {
                /* the view stays as it was */
            }
        }

        // One live sample of the recording (index i).
        take(i, ad, value) {
            if (this.zoomed)
                return;
            if (this.loading) {
                this.pending.push([i, ad, value]);
                return;
            }
            if (i < this.to)
                return; // already in what was fetched
            if (i > this.to) {
                // A hole in what came live: what the server holds is the truth.
                this.whole();
                return;
            }
            this.to = i + 1;
            const last = this.x.length - 1;
            if (this.detail) {
                if (this.to - this.from > 2 * this.width) {
                    this.whole();
                    return;
                }
                this.x.push(i); this.lo.push(value); this.hi.push(value);
                this.loAd.push(ad); this.hiAd.push(ad); this.count.push(1);
            } else if (last >= 0 && this.count[last] < this.perColumn) {
                this.count[last]++;
                if (ad < this.loAd[last]) { this.loAd[last] = ad; this.lo[last] = value; }
                if (ad > this.hiAd[last]) { this.hiAd[last] = ad; this.hi[last] = value; }
            } else {
                if (this.x.length >= this.width) {
                    // The span no longer fits at this many samples a column: twice as
                    // many from now on. Neighbours merged give the same min/max a fetch
                    // would, and a fetch would fill every pixel column again at once.
                    this.mergePairs();
                    this.perColumn *= 2;
                }
                this.x.push(i); this.lo.push(value); this.hi.push(value);
                this.loAd.push(ad); this.hiAd.push(ad); this.count.push(1);
            }
            this.dirty = true;
        }

        mergePairs() {
            let k = 0;
            for (let j = 0; j < this.x.length; j += 2, k++) {
                this.x[k] = this.x[j];
                this.lo[k] = this.lo[j]; this.loAd[k] = this.loAd[j];
                this.hi[k] = this.hi[j]; this.hiAd[k] = this.hiAd[j];
                this.count[k] = this.count[j];
                if (j + 1 < this.x.length) {
                    this.count[k] += this.count[j + 1];
                    if (this.loAd[j + 1] < this.loAd[k]) { this.loAd[k] = this.loAd[j + 1]; this.lo[k] = this.lo[j + 1]; }
                    if (this.hiAd[j + 1] > this.hiAd[k]) { this.hiAd[k] = this.hiAd[j + 1]; this.hi[k] = this.hi[j + 1]; }
                }
            }
            for (const a of [this.x, this.lo, this.hi, this.loAd, this.hiAd, this.count])
                a.length = k;
        }

        redrawIfDirty() {
            if (this.dirty && !this.loading) {
                this.dirty = false;
                this.draw();
            }
        }

        resize() {
            if (!this.plot)
                return;
            const width = this.pixelWidth();
            if (width === this.plot.width)
                return;
            this.plot.setSize({ width, height: 220 });
            if (this.zoomed)
                this.zoom(this.from, this.to);
            else
                this.whole();
        }

        points() {
            return {
                from: this.from, to: this.to, detail: this.detail, zoomed: this.zoomed,
                width: this.width, loading: this.loading,
                x: this.x.slice(), min: this.lo.slice(), max: this.hi.slice(),
                minAd: this.loAd.slice(), maxAd: this.hiAd.slice(),
            };
        }
    }

    // ---- alarms, login, acknowledge ----

    function showAlarms(alarms) {
        const rows = [];
        for (const a of alarms) {
            const tr = document.createElement("tr");
            // A latched alarm whose value is back ("returned") still waits for its acknowledgement.
            const waiting = a.state === "unacknowledged" || a.state === "returned";
            tr.className = waiting ? "unacknowledged" : "acknowledged";
            for (const text of ["CH" + a.channel, a.name, a.state, utcText(a.since), a.value + " " + a.unit]) {
                const td = document.createElement("td");
                td.textContent = text;
                tr.appendChild(td);
            }
            const td = document.createElement("td");
            if (state.loggedIn && waiting) {
                const button = document.createElement("button");
                button.type = "button";
                button.className = "ack";
                button.textContent = "Acknowledge";
                button.dataset.id = String(a.id);
                button.addEventListener("click", () => acknowledge({ id: a.id }));
                td.appendChild(button);
            }
            tr.appendChild(td);
            rows.push(tr);
        }
        $("alarmRows").replaceChildren(...rows);
        $("noAlarms").hidden = alarms.length > 0;
        $("ackAll").hidden = !state.loggedIn || alarms.length === 0;
        state.alarms = alarms;
    }

    function showLogin() {
        $("login").hidden = state.loggedIn;
        $("loggedIn").hidden = !state.loggedIn;
        showAlarms(state.alarms || []);
    }

    async function logIn(event) {
        event.preventDefault();
        const field = $("password");
        const { status, answer } = await postJson("/api/login", { password: field.value });
        field.value = "";
        if (status === 200) {
            state.loggedIn = true;
            $("loginMessage").textContent = "";
        } else if (status === 429) {
            $("loginMessage").textContent = "Too many tries: wait a minute.";
        } else {
            $("loginMessage").textContent = answer && answer.error ? answer.error : "login failed (" + status + ")";
        }
        showLogin();
    }

    async function acknowledge(what) {
        const { status, answer } = await postJson("/api/ack", what, { "X-Vantrel": "ack" });
        if (status === 200) {
            $("ackMessage").textContent = "";
        } else if (status === 401) {
            state.loggedIn = false;
            $("ackMessage").textContent = "Log in again to acknowledge.";
            showLogin();
        } else {
            $("ackMessage").textContent = answer && answer.error ? answer.error : "not acknowledged (" + status + ")";
        }
    }

    // ---- state and the event stream ----

    function setLink(up) {
        const link = $("link");
        link.textContent = up ? "live" : "reconnecting";
        link.className = up ? "link up" : "link down";
    }

    async function loadState() {
        const s = await getJson("/api/state");
        state.station = s.station;
        state.intervalMs = s.intervalMs;
        state.loggedIn = s.loggedIn;
        $("station").textContent = s.station;
        for (let c = 0; c < CHANNELS; c++) {
            const from = s.channels[c] || {};
            const ch = state.channels[c];
            ch.unit = from.unit || "";
            ch.low = from.low;
            ch.high = from.high;
            ch.recording = from.recording ? { count: from.recording.count, startUtc: from.recording.startUtc } : null;
            ch.view.unit.textContent = ch.unit;
            showRecording(c);
        }
        showAlarms(s.alarms || []);
        showLogin();
        return s;
    }

    function openEvents(url) {
        if (source)
            source.close();
        source = new EventSource(url);
        source.addEventListener("open", () => {
            setLink(true);
            if (broken) {
                broken = false;
                checkServer();
            }
        });
        source.addEventListener("sample", event => {
            seen.events++;
            const ticks = JSON.parse(event.data);
            for (const tick of ticks)
                takeTick(tick);
        });
        source.addEventListener("alarms", event => showAlarms(JSON.parse(event.data)));
        source.addEventListener("recording", event => {
            const r = JSON.parse(event.data);
            const c = r.channel - 1;
            if (c < 0 || c >= CHANNELS)
                return;
            state.channels[c].recording = r.count === undefined ? null : { count: r.count, startUtc: r.startUtc };
            showRecording(c);
            state.channels[c].trend.whole();
        });
        source.addEventListener("gap", event => {
            // What we missed is gone from the server: the stream goes on from its oldest
            // tick, and the rest is taken anew from its state and trends.
            seen.gaps++;
            state.lastTick = JSON.parse(event.data).first - 1;
            reload();
        });
        source.addEventListener("error", () => {
            setLink(false);
            broken = true;
            // The browser reconnects by itself (with Last-Event-ID) unless the answer was
            // not an event stream; then we start it again ourselves.
            if (source.readyState === EventSource.CLOSED && !reconnectTimer) {
                reconnectTimer = setTimeout(() => {
                    reconnectTimer = null;
                    restart();
                }, RECONNECT_MS);
            }
        });
    }

    async function reload() {
        try {
            await loadState();
        } catch (e) {
            return;
        }
        for (let c = 0; c < CHANNELS; c++)
            state.channels[c].trend.whole();
    }

    // After a reconnect: tick numbers start at 0 with the server, so a last tick below
    // ours is a server started anew, whose stream would never reach our Last-Event-ID.
    async function checkServer() {
        // Ours as it was when asking: ticks that come meanwhile are newer than its answer.
        const ours = state.lastTick;
        let s;
        try {
            s = await getJson("/api/state");
        } catch (e) {
            return;
        }
        if (s.last < ours) {
            state.lastTick = -1;
            restart();
        }
    }

    async function restart() {
        const ours = state.lastTick;
        let s;
        try {
            s = await loadState();
        } catch (e) {
            setLink(false);
            if (!reconnectTimer)
                reconnectTimer = setTimeout(() => { reconnectTimer = null; restart(); }, RECONNECT_MS);
            return;
        }
        // Tick numbers start at 0 with the server: a smaller last one is a new server.
        if (s.last < ours)
            state.lastTick = -1;
        const from = state.lastTick >= 0 ? state.lastTick : s.last;
        for (let c = 0; c < CHANNELS; c++)
            state.channels[c].trend.whole();
        openEvents(from >= 0 ? "/api/events?from=" + from : "/api/events");
    }

    function frame() {
        showLatest();
        for (let c = 0; c < CHANNELS; c++)
            state.channels[c].trend.redrawIfDirty();
        requestAnimationFrame(frame);
    }

    function start() {
        for (let c = 0; c < CHANNELS; c++) {
            state.channels.push({
                view: channelView(c), unit: "", recording: null, kept: new Ring(KEPT_SAMPLES), look: "",
                shownTick: -1, trend: null,
            });
            state.channels[c].trend = new Trend(c, $("trend" + (c + 1)));
        }
        $("login").addEventListener("submit", logIn);
        $("ackAll").addEventListener("click", () => acknowledge({ all: true }));
        // The chart's own width decides the columns: a window resized or a scroll bar that
        // comes or goes fetches the span anew for the new width (once it settles).
        let resizeTimer = null;
        const resized = () => {
            clearTimeout(resizeTimer);
            resizeTimer = setTimeout(() => state.channels.forEach(ch => ch.trend.resize()), 200);
        };
        const watcher = new ResizeObserver(resized);
        for (let c = 0; c < CHANNELS; c++)
            watcher.observe($("trend" + (c + 1)));
        loadState().then(() => {
            for (let c = 0; c < CHANNELS; c++)
                state.channels[c].trend.make();
        }).catch(() => {
            for (let c = 0; c < CHANNELS; c++)
                state.channels[c].trend.make();
        }).then(restart);
        requestAnimationFrame(frame);
    }

    // Test hook, read-only: copies of what the page holds, for the browser tests.
    window.vantrelDebug = Object.freeze({
        samples: (channel, n) => state.channels[channel - 1].kept.newest(n),
        trend: channel => state.channels[channel - 1].trend.points(),
        ticks: () => ({ lastTick: state.lastTick, holes: seen.holes, repeats: seen.repeats,
                        gaps: seen.gaps, events: seen.events, recent: seen.ticks.newest() }),
        loggedIn: () => state.loggedIn,
    });

    if (document.readyState === "loading")
        document.addEventListener("DOMContentLoaded", start);
    else
        start();
})();
