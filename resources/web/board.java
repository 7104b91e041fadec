// The live race for the board pages. Each page opens its own WebSocket to the script that
// served it and asks a few times a second with what it has (the race time, the run, the last
// status line); an answer, one JSON object, comes only when something changed: the run's
// state, its remaining time and the race records changed since that race time. A lost link
// is reopened after a short wait, and the board starts over from the whole state.
// Every text from the server goes into the page as text (textContent), never as markup:
// names come from operators and imports.
'use strict';
var Board = (function () {
  var runStates = { 0: 'Unknown', 1: 'Stopped', 2: 'Prepared', 3: 'Paused', 4: 'Running' };

  function setText(element, value) {
    if (element) element.textContent = value === undefined || value === null ? '' : String(value);
  }

  function make(tag, className, value) {
    var element = document.createElement(tag);
    if (className) element.className = className;
    if (value !== undefined) setText(element, value);
    return element;
  }

  function byId(id) { return document.getElementById(id); }

  // "mm:ss:zzz" and "hh:mm:ss:zzz" as the race sends them, shown with a decimal point.
  function time(text) {
    if (!text) return '';
    var parts = String(text).split(':');
    if (parts.length < 2) return String(text);
    var ms = parts.pop();
    return parts.join(':') + '.' + ms;
  }

  var askMs = 300;

  // path: the script to ask, by default the page's own.
  function Live(onChange, path) {
    this.onChange = onChange;
    this.path = path || location.pathname;
    this.records = {};
    this.header = {};
    this.status = {};
    this.since = '';
    this.number = '';
    this.connected = false;
    this.socket = null;
    this.retryMs = 1000;
    var self = this;
    setInterval(function () { self.ask(); }, askMs);
    this.open();
  }

  Live.prototype.url = function () {
    var scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    return scheme + location.host + this.path;
  };

  // extra: the members of a command, sent with the question.
  Live.prototype.ask = function (extra) {
    var request = { since: this.since, number: this.number, status: this.status.status || '' };
    for (var key in extra || {}) {
      if (Object.prototype.hasOwnProperty.call(extra, key)) request[key] = extra[key];
    }
    return this.send(request);
  };

  Live.prototype.open = function () {
    var self = this;
    var socket;
    try {
      socket = new WebSocket(this.url());
    } catch (e) {
      this.retry();
      return;
    }
    this.socket = socket;
    socket.onopen = function () {
      self.connected = true;
      self.retryMs = 1000;
      // A new connection sends the whole state: forget what the last one left.
      self.records = {};
      self.header = {};
      self.status = {};
      self.since = '';
      self.number = '';
      self.ask();
      self.changed();
    };
    socket.onmessage = function (message) { self.frame(message.data); };
    socket.onclose = function () {
      if (self.socket !== socket) return;
      self.socket = null;
      self.connected = false;
      self.changed();
      self.retry();
    };
    socket.onerror = function () { };
  };

  Live.prototype.retry = function () {
    var self = this;
    setTimeout(function () { self.open(); }, this.retryMs);
    this.retryMs = Math.min(this.retryMs * 2, 5000);
  };

  Live.prototype.send = function (object) {
    if (this.socket && this.socket.readyState === 1) {
      this.socket.send(JSON.stringify(object));
      return true;
    }
    return false;
  };

  Live.prototype.frame = function (data) {
    var doc;
    try {
      doc = JSON.parse(data);
    } catch (e) {
      return; // not ours; the next frame brings the state again
    }
    if (!doc || typeof doc !== 'object') return;
    this.status = doc;
    if (doc.time !== undefined) this.since = String(doc.time);
    var race = doc.race;
    if (race && typeof race === 'object') {
      var header = race.header || {};
      if (header.number !== undefined && header.number !== this.header.number) this.records = {};
      if (header.number !== undefined) this.number = String(header.number);
      // A full header names the run; a short one only counts it.
      if (header.name !== undefined || this.header.number !== header.number) this.header = header;
      else this.header.lapRecordCount = header.lapRecordCount;
      var records = race.records || {};
      for (var key in records) {
        if (Object.prototype.hasOwnProperty.call(records, key)) this.records[key] = records[key];
      }
    }
    // Fewer records in the run than held: one left it; ask for the whole state again.
    if (doc.count !== undefined && Object.keys(this.records).length > Number(doc.count)) {
      this.records = {};
      this.since = '';
      this.number = '';
      this.status.status = '';
    }
    this.changed();
  };

  Live.prototype.changed = function () {
    if (this.onChange) this.onChange(this);
  };

  // The records in standings order. A record's "pos" is its place when it last changed; a
  // record that has not changed since keeps its old one, so ties go by laps and time.
  Live.prototype.standings = function () {
    var list = [];
    for (var key in this.records) {
      if (Object.prototype.hasOwnProperty.call(this.records, key)) list.push(this.records[key]);
    }
    list.sort(function (a, b) {
      var pa = Number(a.pos) || 0, pb = Number(b.pos) || 0;
      if (pa !== pb) return pa - pb;
      var la = Number(a.lap) || 0, lb = Number(b.lap) || 0;
      if (la !== lb) return lb - la;
      var ta = String(a.time || ''), tb = String(b.time || '');
      return ta < tb ? -1 : ta > tb ? 1 : 0;
    });
    return list;
  };

  Live.prototype.runState = function () {
    var state = this.status.state;
    return runStates[state] || (state === undefined ? '' : String(state));
  };

  // The run's name, state, remaining time and cars on track into the elements of those ids.
  Live.prototype.showRun = function () {
    setText(byId('title'), this.header.name || this.header.typename || (typeof this.header.type === 'string' ? this.header.type : ''));
    setText(byId('state'), this.connected ? this.runState() : 'No connection');
    setText(byId('remaining'), this.status.remaining || '');
    setText(byId('cars'), this.status.cars === undefined ? '' : this.status.cars);
    document.body.classList.toggle('offline', !this.connected);
  };

  // A query value of the page's address, or the default.
  function query(name, fallback) {
    var value = new URLSearchParams(location.search).get(name);
    return value === null || value === '' ? fallback : value;
  }

  function number(name, fallback, low, high) {
    var value = parseInt(query(name, ''), 10);
    if (isNaN(value)) return fallback;
    return Math.max(low, Math.min(high, value));
  }

  return { Live: Live, setText: setText, make: make, byId: byId, time: time, query: query, number: number };
})();
