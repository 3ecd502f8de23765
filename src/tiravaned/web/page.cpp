#include "page.h"

// The script builds the picture from the layout (GET /api/layout) and then only recolours it with
// the colours of each event; a new layout (after a reload) builds it again.
const char kWebPage[] = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>tiravaned</title>
<style>
:root { color-scheme: dark; }
body { margin: 0; padding: 12px; background: #111; color: #ddd;
       font: 15px/1.4 system-ui, sans-serif; }
h1 { font-size: 18px; margin: 0 0 8px; }
h2 { font-size: 16px; margin: 18px 0 6px; }
#status { font-size: 13px; color: #999; }
#status.lost { color: #e66; }
.screen { position: relative; width: 100%; max-width: 960px; aspect-ratio: 16 / 9;
          background: #222; border: 2px solid #555; box-sizing: border-box; }
.light { position: absolute; box-sizing: border-box; border: 1px solid rgba(128, 128, 128, 0.5); }
.output { margin: 8px 0 14px; max-width: 960px; }
.meta { font-size: 13px; color: #aaa; overflow-wrap: anywhere; }
.meta b { color: #ddd; }
.state-sending { color: #7c7; }
.state-unreachable, .state-missing, .state-refused { color: #e66; }
.state-connected { color: #7c7; }
.leds { display: flex; flex-wrap: wrap; gap: 2px; margin-top: 4px; }
.led { width: 14px; height: 14px; border-radius: 2px; background: #000; }
table { border-collapse: collapse; font-size: 14px; }
th, td { text-align: left; padding: 2px 12px 2px 0; }
th { color: #999; font-weight: normal; }
.led.unsent { background: transparent; border: 1px solid #555; box-sizing: border-box; }
td.idle { color: #999; }
/* Without its event stream the page shows the last state it had: greyed, so that nobody takes
   it for the present. */
body.stale .state-sending, body.stale .state-unreachable, body.stale .state-missing,
body.stale .state-connected, body.stale .state-refused, body.stale .state-connecting,
body.stale .rate, body.stale #clients { color: #777; }
body.stale .screen, body.stale .leds { filter: grayscale(1) opacity(0.5); }
/* Numbering: LED numbers at a step, the start and direction of each strip, overlaps. */
.light.overlap { border: 1px dashed rgba(255, 255, 255, 0.7); }
.light.frame { background: transparent; border: 4px solid #000; pointer-events: none; }
.light .num { position: absolute; left: 1px; top: 0; font-size: 9px; line-height: 1;
              color: #fff; text-shadow: 0 0 2px #000, 0 0 2px #000; pointer-events: none; }
.light.start { outline: 2px solid #fff; outline-offset: -2px; }
.light .way { position: absolute; left: 50%; top: 50%; width: 0; height: 0;
              pointer-events: none; }
.light .way::after { content: "\27a4"; position: absolute; left: -7px; top: -9px;
                     font-size: 14px; color: #fff; text-shadow: 0 0 3px #000; }
.leds { row-gap: 13px; }
.led { position: relative; }
.led.tick::after { content: attr(data-led); position: absolute; left: 0; top: 15px;
                   font-size: 9px; line-height: 1; color: #999; }
#pick { font-size: 13px; color: #aaa; min-height: 1.4em; }
.light.lit, .led.lit { outline: 2px solid #fff; z-index: 100000 !important; }
/* Identify: the patterns. */
#identify { font-size: 14px; max-width: 960px; }
#identify button { font: inherit; margin: 2px 4px 2px 0; }
#identify select, #identify input { font: inherit; max-width: 12em; }
#identify .row { margin: 4px 0; }
#pattern-status { color: #aaa; margin-top: 4px; }
#pattern-status.on { color: #fc6; }
/* Control: the switch, the brightness, capture or lamp and the lamp colour, large enough for a
   finger, wrapping on a phone. */
#control { display: flex; flex-wrap: wrap; align-items: center; gap: 10px 18px;
           margin: 0 0 12px; max-width: 960px; }
#control label { display: inline-flex; align-items: center; gap: 6px; min-height: 44px; }
#control input[type=checkbox], #control input[type=radio] { width: 24px; height: 24px;
                                                            margin: 0; accent-color: #7c7; }
#control .bright { flex: 1 1 220px; }
#control input[type=range] { flex: 1 1 auto; min-width: 120px; height: 32px; margin: 0; }
#control output { min-width: 3.2em; text-align: right; font-variant-numeric: tabular-nums; }
#control input[type=color] { width: 52px; height: 40px; padding: 0; border: 1px solid #555;
                             background: #222; }
#controlnote { flex-basis: 100%; font-size: 13px; color: #e66; min-height: 0; }
#controlnote:empty { display: none; }
body.stale #control { opacity: 0.5; }
</style>
</head>
<body>
<h1>tiravaned <span id="status">connecting</span></h1>
<div id="control">
<label><input type="checkbox" id="power"> On</label>
<label class="bright">Brightness <input type="range" id="brightness" min="0" max="100" step="1"
  aria-label="Brightness"><output id="brightvalue"></output></label>
<label><input type="radio" name="mode" value="capture" id="capture"> Capture</label>
<label><input type="radio" name="mode" value="colour" id="lamp"> Lamp</label>
<input type="color" id="lampcolour" aria-label="Lamp colour" title="Lamp colour">
<div id="controlnote"></div>
</div>
<div class="screen" id="screen"></div>
<div id="pick">Touch a light or an LED for its numbers.</div>
<h2>Identify</h2>
<div id="identify">
<div class="row"><button data-pattern="sides">sides</button><button data-pattern="walk">walk</button><button data-pattern="channels">channels</button><button data-pattern="off">off</button></div>
<div class="row"><button data-pattern="led">LED</button> <input id="pattern-led" type="number" min="0" value="0" aria-label="LED"> of <select id="pattern-output" aria-label="output"></select></div>
<div class="row"><button data-pattern="light">light</button> <select id="pattern-light" aria-label="light"></select></div>
<div id="pattern-status">No pattern runs.</div>
</div>
<h2>Outputs</h2>
<div id="outputs"></div>
<h2>Clients</h2>
<table><thead><tr><th>address</th><th>priority</th><th>source</th><th>fps</th></tr></thead>
<tbody id="clients"></tbody></table>
<section id="mqtt" hidden>
<h2>MQTT</h2>
<div class="meta" id="mqtt-link"></div>
</section>
<script>
"use strict";
let shape = -1;
let lightEls = [];
let ledEls = [];
let metaEls = [];

function colour(rgb) { return "rgb(" + rgb[0] + ", " + rgb[1] + ", " + rgb[2] + ")"; }
/* What an element shows is kept on it as plain properties, not as attributes: the browser would
   match each attribute change against the style sheet again, and reading the dataset of
   thousands of elements every event costs more than painting them. */
function paint(el, rgb) {
  const c = colour(rgb);
  if (el.painted !== c) {
    el.painted = c;
    el.style[el.framed ? "borderColor" : "backgroundColor"] = c;
  }
}
function percent(x) { return (x * 100) + "%"; }

function build(state) {
  const screen = document.getElementById("screen");
  screen.textContent = "";
  lightEls = state.lights.map(function (light) {
    const el = document.createElement("div");
    el.className = "light";
    el.dataset.light = light.name;
    el.title = light.name;
    el.style.left = percent(light.hscan[0]);
    el.style.top = percent(light.vscan[0]);
    el.style.width = percent(light.hscan[1] - light.hscan[0]);
    el.style.height = percent(light.vscan[1] - light.vscan[0]);
    screen.appendChild(el);
    return el;
  });
  const outputs = document.getElementById("outputs");
  outputs.textContent = "";
  ledEls = [];
  metaEls = [];
  state.outputs.forEach(function (output) {
    const box = document.createElement("div");
    box.className = "output";
    box.dataset.output = output.name;
    const meta = document.createElement("div");
    meta.className = "meta";
    const leds = document.createElement("div");
    leds.className = "leds";
    ledEls.push(output.leds.map(function (rgb, i) {
      const el = document.createElement("span");
      el.className = "led";
      el.dataset.led = i;
      el.title = output.name + " LED " + i;
      leds.appendChild(el);
      return el;
    }));
    box.appendChild(meta);
    box.appendChild(leds);
    outputs.appendChild(box);
    metaEls.push(meta);
  });
  numberLights(state);
  numberLeds(state);
  buildIdentify(state);
}

function show(state) {
  if (state.layout !== shape) { shape = state.layout; build(state); }
  state.lights.forEach(function (light, i) { paint(lightEls[i], light.rgb); });
  state.outputs.forEach(function (output, o) {
    output.leds.forEach(function (rgb, i) { paint(ledEls[o][i], rgb); });
    const meta = metaEls[o];
    meta.textContent = "";
    const name = document.createElement("b");
    name.textContent = output.name;
    const st = document.createElement("span");
    st.className = "state-" + output.state;
    st.textContent = output.state + (output.error ? ": " + output.error : "");
    const rate = document.createElement("span");
    rate.className = "rate";
    rate.textContent = output.fps + " fps";
    meta.append(name, " " + output.type + (output.target ? " \u2192 " + output.target : "") +
                " \u00b7 " + output.leds.length + " LEDs \u00b7 ", st, " \u00b7 ", rate);
    markUnsent(ledEls[o], output.frames === 0);
  });
  const body = document.getElementById("clients");
  body.textContent = "";
  if (state.clients.length === 0) body.appendChild(idleRow(state));
  state.clients.forEach(function (client) {
    const row = document.createElement("tr");
    [client.address, client.priority, client.source ? "yes" : "no", client.fps].forEach(
      function (value) {
        const cell = document.createElement("td");
        cell.textContent = value;
        row.appendChild(cell);
      });
    body.appendChild(row);
  });
  showMqtt(state.mqtt);
  showPattern(state);
}

/* The broker link, when the daemon has one. */
function showMqtt(mqtt) {
  document.getElementById("mqtt").hidden = !mqtt;
  if (!mqtt) return;
  const link = document.getElementById("mqtt-link");
  link.textContent = "";
  const broker = document.createElement("b");
  broker.textContent = mqtt.broker;
  const st = document.createElement("span");
  st.className = "state-" + mqtt.state;
  st.textContent = mqtt.state + (mqtt.error ? ": " + mqtt.error : "");
  link.append("broker ", broker, " \u00b7 ", st);
}

/* An output that has sent nothing yet shows empty squares, not black LEDs. */
function markUnsent(els, unsent) {
  if (els.unsent === unsent) return;
  els.unsent = unsent;
  els.forEach(function (el) { el.classList.toggle("unsent", unsent); });
}

/* The Clients table without clients: what the lights show meanwhile. */
function idleRow(state) {
  const row = document.createElement("tr");
  const cell = document.createElement("td");
  cell.colSpan = 4;
  cell.className = "idle";
  const control = state.control || {};
  cell.textContent = "No client is connected: " + (state.pattern
    ? "the lights show the pattern " + state.pattern.name + "."
    : control.power === "off" ? "the lights are off."
    : control.mode === "colour" ? "the lights show the lamp colour " + control.colour + "."
    : "the lights have faded out, each output as its idle says, until a client sends colours.");
  row.appendChild(cell);
  return row;
}

/* Numbering. LEDs count from 0 everywhere, as in the config's leds = 0-99. Each light tells its
   LEDs; every 5th (10th on longer strips) carries its number, every one on touch; the light of
   each output's first LED is outlined, with an arrow towards the next LED's light; lights are
   stacked smaller over larger, so that none hides another, and those that overlap are dashed. */
function ledText(light) {
  return light.output + " LED" + (light.leds[0] === light.leds[1]
    ? " " + light.leds[0] : "s " + light.leds[0] + "-" + light.leds[1]);
}

function numberStep(count) { return count <= 50 ? 5 : 10; }

function numberLights(state) {
  const counts = {};
  state.outputs.forEach(function (o) { counts[o.name] = o.leds.length; });
  const area = function (l) { return (l.hscan[1] - l.hscan[0]) * (l.vscan[1] - l.vscan[0]); };
  const n = state.lights.length;
  /* A light over which a smaller one (or an earlier one of its size) lies is drawn as a frame in
     its colour above the others, so that both show. */
  const frame = state.lights.map(function (light, i) {
    let overlaps = 0, over = false;
    for (let j = 0; n <= 2000 && j < n; j++) {
      const o = state.lights[j];
      if (j !== i && o.hscan[0] < light.hscan[1] && light.hscan[0] < o.hscan[1] &&
          o.vscan[0] < light.vscan[1] && light.vscan[0] < o.vscan[1]) {
        overlaps++;
        over = over || area(o) < area(light) || (area(o) === area(light) && j < i);
      }
    }
    return {overlaps: overlaps, frame: over};
  });
  const order = state.lights.map(function (l, i) { return i; });
  order.sort(function (a, b) {
    return (frame[a].frame - frame[b].frame) || (area(state.lights[b]) - area(state.lights[a]));
  });
  order.forEach(function (i, rank) { lightEls[i].style.zIndex = rank + 1; });
  state.lights.forEach(function (light, i) {
    const el = lightEls[i];
    const overlaps = frame[i].overlaps;
    el.classList.toggle("overlap", overlaps > 0 && !frame[i].frame);
    el.classList.toggle("frame", frame[i].frame);
    el.framed = frame[i].frame;
    el.title = light.name + ": " + ledText(light) +
      (overlaps ? " (overlaps " + overlaps + " light" + (overlaps > 1 ? "s" : "") + ")" : "");
    if (light.leds[0] % numberStep(counts[light.output] || 0) === 0) {
      const num = document.createElement("span");
      num.className = "num";
      num.textContent = light.leds[0];
      el.appendChild(num);
    }
    el.onclick = function () { pick(light.name + ": " + ledText(light)); choose(light.name); };
  });
  /* Per output, the light of its first LED and the way to the light of the next one. */
  const byOutput = {};
  state.lights.forEach(function (light, i) {
    (byOutput[light.output] = byOutput[light.output] || []).push(i);
  });
  Object.keys(byOutput).forEach(function (name) {
    const list = byOutput[name].slice().sort(function (a, b) {
      return state.lights[a].leds[0] - state.lights[b].leds[0];
    });
    const first = state.lights[list[0]];
    lightEls[list[0]].classList.add("start");
    const next = list.map(function (i) { return state.lights[i]; }).find(function (l) {
      return l.leds[0] > first.leds[1];
    });
    if (!next) return;
    const centre = function (l) {
      return [(l.hscan[0] + l.hscan[1]) / 2 * 16, (l.vscan[0] + l.vscan[1]) / 2 * 9];
    };
    const a = centre(first), b = centre(next);
    const way = document.createElement("span");
    way.className = "way";
    way.title = name + ": LED " + first.leds[0] + " starts here";
    way.style.transform = "rotate(" + Math.atan2(b[1] - a[1], b[0] - a[0]) + "rad)";
    lightEls[list[0]].appendChild(way);
  });
}

function numberLeds(state) {
  state.outputs.forEach(function (output, o) {
    const step = numberStep(output.leds.length);
    ledEls[o].forEach(function (el, i) {
      el.classList.toggle("tick", i % step === 0);
      el.onclick = function () {
        const lights = state.lights.filter(function (l) {
          return l.output === output.name && l.leds[0] <= i && i <= l.leds[1];
        }).map(function (l) { return l.name; });
        pick(output.name + " LED " + i + ": " +
             (lights.length ? "light " + lights.join(", ") : "no light"));
      };
    });
  });
}

function pick(text) { document.getElementById("pick").textContent = text; }

/* Identify: the patterns, started here through POST /api/pattern. */
let patternEnd = 0;

function option(select, value) {
  const el = document.createElement("option");
  el.value = el.textContent = value;
  select.appendChild(el);
}

function choose(light) {
  const select = document.getElementById("pattern-light");
  if (select) select.value = light;
}

function buildIdentify(state) {
  const outputs = document.getElementById("pattern-output");
  const lights = document.getElementById("pattern-light");
  outputs.textContent = "";
  lights.textContent = "";
  state.outputs.forEach(function (o) { option(outputs, o.name); });
  state.lights.forEach(function (l) { option(lights, l.name); });
}

function requestPattern(name) {
  const body = {pattern: name};
  if (name === "led") {
    body.output = document.getElementById("pattern-output").value;
    body.led = Number(document.getElementById("pattern-led").value);
  }
  if (name === "light") body.light = document.getElementById("pattern-light").value;
  fetch("/api/pattern", {method: "POST", headers: {"Content-Type": "application/json"},
                         body: JSON.stringify(body)}).then(function (reply) {
    if (!reply.ok) return reply.json().then(function (answer) {
      patternText(answer.error || "refused", true);
    });
  }).catch(function () { patternText("the daemon did not answer", true); });
}

function patternText(text, on) {
  const el = document.getElementById("pattern-status");
  el.textContent = text;
  el.className = on ? "on" : "";
}

function showPattern(state) {
  const p = state.pattern;
  document.querySelectorAll(".lit").forEach(function (el) { el.classList.remove("lit"); });
  if (!p) { patternEnd = 0; patternText("No pattern runs.", false); return; }
  patternEnd = Date.now() + p.left * 1000;
  let what = p.name;
  if (p.name === "led") what += ": " + p.output + " LED " + p.led;
  if (p.name === "light") what += ": " + p.light;
  if (p.walk) {
    what += ": " + state.outputs.map(function (o, i) {
      return o.name + " LED " + p.walk[i];
    }).join(", ");
    p.walk.forEach(function (led, o) {
      if (ledEls[o] && ledEls[o][led]) ledEls[o][led].classList.add("lit");
      state.lights.forEach(function (l, i) {
        if (l.output === state.outputs[o].name && l.leds[0] <= led && led <= l.leds[1])
          lightEls[i].classList.add("lit");
      });
    });
  }
  patternText("Pattern " + what + " \u00b7 ends in " + Math.max(0, Math.round(p.left)) + " s",
              true);
  document.getElementById("pattern-status").dataset.what = what;
}

document.querySelectorAll("#identify button").forEach(function (button) {
  button.onclick = function () { requestPattern(button.dataset.pattern); };
});
setInterval(function () {
  const el = document.getElementById("pattern-status");
  if (!patternEnd || !el.dataset.what) return;
  const left = Math.max(0, Math.round((patternEnd - Date.now()) / 1000));
  el.textContent = "Pattern " + el.dataset.what + " \u00b7 ends in " + left + " s";
}, 1000);
/* Control. The controls show the state of every event, so that a change made elsewhere (another
   tab, tiravanectl) shows at once; for a second after the user's own input they leave it alone,
   so that a slider under a finger does not jump back. A change goes to POST /api/control, one
   request at a time: what the user does meanwhile is merged and sent next, the newest value
   winning, so that a slider sends no more than the daemon answers. */
const controls = {
  power: document.getElementById("power"),
  brightness: document.getElementById("brightness"),
  value: document.getElementById("brightvalue"),
  capture: document.getElementById("capture"),
  lamp: document.getElementById("lamp"),
  colour: document.getElementById("lampcolour"),
  note: document.getElementById("controlnote"),
};
let controlState = null, controlHeldUntil = 0, controlTimer = 0;
let controlSending = false, controlNext = null;

function showControl(state) {
  if (state) controlState = state;
  if (!controlState) return;
  const wait = controlHeldUntil - Date.now();
  if (wait > 0) {
    clearTimeout(controlTimer);
    controlTimer = setTimeout(showControl, wait);
    return;
  }
  const c = controlState;
  controls.power.checked = c.power === "on";
  controls.brightness.value = Math.round(c.brightness * 100);
  controls.value.textContent = Math.round(c.brightness * 100) + "%";
  controls.capture.checked = c.mode === "capture";
  controls.lamp.checked = c.mode === "colour";
  controls.colour.value = c.colour;
}

function steer(change) {
  controlHeldUntil = Date.now() + 1000;
  controlNext = Object.assign(controlNext || {}, change);
  if (controlSending) return;
  const body = JSON.stringify(controlNext);
  controlNext = null;
  controlSending = true;
  fetch("/api/control", {method: "POST", headers: {"Content-Type": "application/json"}, body: body})
    .then(function (reply) {
      return reply.json().then(function (answer) {
        controls.note.textContent = reply.ok ? "" : answer.error || "refused";
        if (reply.ok) showControl(answer);
      });
    })
    .catch(function () { controls.note.textContent = "the daemon does not answer"; })
    .finally(function () {
      controlSending = false;
      if (controlNext) steer({});
    });
}

controls.power.onchange = function () { steer({power: controls.power.checked ? "on" : "off"}); };
controls.brightness.oninput = function () {
  controls.value.textContent = controls.brightness.value + "%";
  steer({brightness: controls.brightness.value / 100});
};
controls.capture.onchange = function () { steer({mode: "capture"}); };
controls.lamp.onchange = function () { steer({mode: "colour"}); };
/* Picking a colour means the lamp in that colour. */
controls.colour.oninput = function () {
  controls.lamp.checked = true;
  steer({mode: "colour", colour: controls.colour.value});
};

const status = document.getElementById("status");
const events = new EventSource("/events");
events.onopen = function () {
  status.textContent = "live";
  status.className = "";
  document.body.classList.remove("stale");
};
events.onerror = function () {
  status.textContent = "not connected: the state below is stale";
  status.className = "lost";
  document.body.classList.add("stale");
};
/* The events carry the colours alone, as base64 of their bytes, and name the layout they go with;
   the lights' names and places come once from /api/layout, again after a reload. Together they
   make the state as /api/state gives it. */
let layout = null, fetching = -1, waiting = null;
function bytes(text) {
  const raw = atob(text || "");
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}
function triple(b, i) { return [b[3 * i] || 0, b[3 * i + 1] || 0, b[3 * i + 2] || 0]; }
/* An output whose LEDs show its lights' colours unchanged comes without them (leds null): each LED
   takes the colour of the last light over it, black where none lies. */
function ledsOfLights(rgb, info) {
  const out = new Uint8Array(3 * info.leds);
  layout.lights.forEach(function (light, i) {
    if (light.output !== info.name) return;
    for (let led = Math.max(light.leds[0], 0); led <= light.leds[1] && led < info.leds; led++) {
      for (let c = 0; c < 3; c++) out[3 * led + c] = rgb[3 * i + c] || 0;
    }
  });
  return out;
}
function expand(event) {
  const rgb = bytes(event.rgb);
  const state = Object.assign({}, event);
  state.lights = layout.lights.map(function (light, i) {
    return Object.assign({rgb: triple(rgb, i)}, light);
  });
  state.outputs = layout.outputs.map(function (info, o) {
    const output = event.outputs[o] || {};
    const b = output.leds === null ? ledsOfLights(rgb, info) : bytes(output.leds);
    const leds = [];
    for (let i = 0; i < info.leds; i++) leds.push(triple(b, i));
    return Object.assign({}, output, {name: info.name, type: info.type, target: info.target,
                                      leds: leds});
  });
  return state;
}
function take(event) {
  if (layout && layout.layout === event.layout) {
    const state = expand(event);
    show(state);
    showControl(state.control);
    return;
  }
  waiting = event;
  if (fetching === event.layout) return;
  fetching = event.layout;
  fetch("/api/layout").then(function (reply) { return reply.json(); }).then(function (got) {
    fetching = -1;
    layout = got;
    const next = waiting;
    waiting = null;
    if (next) take(next);
  }).catch(function () { fetching = -1; });
}
/* An event is shown in the next frame the browser paints, the newest only: a page that paints a
   large view slower than the events come skips those it could not have shown, rather than falling
   further behind with each. */
let newest = null;
events.onmessage = function (event) {
  if (newest === null) {
    requestAnimationFrame(function () {
      const data = newest;
      newest = null;
      take(JSON.parse(data));
    });
  }
  newest = event.data;
};
</script>
</body>
</html>
)page";
