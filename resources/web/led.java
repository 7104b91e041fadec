// The LED board: start light and flag as coloured lamps, then the first places
// ("rows", 1 to 20, 6 by default) as position, number, laps and last lap.
'use strict';
var Lamps = {
  lights: {
    300: ['off', 'Off'], 301: ['red', 'Red'], 302: ['red blink', 'Red'], 303: ['red yellow', 'Wrong start'],
    304: ['red', 'Auto start'], 305: ['green', 'Green'], 306: ['green blink', 'Green'],
    307: ['yellow', 'Yellow'], 308: ['yellow blink', 'Yellow'], 309: ['orange', 'Orange'],
    310: ['orange blink', 'Orange'], 311: ['black', 'Black']
  },
  flags: {
    100: ['clear', ''], 101: ['blue', 'Blue'], 102: ['white', 'White'], 103: ['black', 'To pit'],
    104: ['checkered', 'Checkered'], 105: ['slippery', 'Slippery'], 106: ['yellow', 'Yellow'],
    107: ['red', 'Red'], 108: ['green', 'Green'], 109: ['green', 'Start'], 110: ['red yellow', 'Wrong start'],
    111: ['yellow blink', 'Slow'], 112: ['yellow', 'Double yellow'], 113: ['black', 'Black'],
    114: ['white', 'Warning'], 115: ['orange', 'Technical']
  },
  // Shows the code's lamp on the element: its colour as classes, its name as text.
  show: function (element, table, code) {
    if (!element) return;
    var entry = table[code] || ['off', ''];
    element.className = (element.dataset.base || element.className.split(' ')[0]) + ' ' + entry[0];
    if (!element.dataset.base) element.dataset.base = element.className.split(' ')[0];
    Board.setText(element, entry[1]);
  }
};

if (Board.byId('rows')) (function () {
  var rows = Board.number('rows', 6, 1, 20);
  var box = Board.byId('rows');
  var state = Board.byId('state');

  new Board.Live(function (live) {
    Board.setText(Board.byId('title'), live.header.name || '');
    Board.setText(Board.byId('remaining'), live.status.remaining || '');
    Board.setText(state, live.connected ? '' : 'No connection');
    document.body.classList.toggle('offline', !live.connected);
    Lamps.show(Board.byId('light'), Lamps.lights, live.status.light);
    Lamps.show(Board.byId('flag'), Lamps.flags, live.status.flag);
    var list = live.standings().slice(0, rows);
    var lines = document.createDocumentFragment();
    for (var i = 0; i < list.length; ++i) {
      var r = list[i];
      var line = Board.make('div', 'line');
      line.appendChild(Board.make('span', 'pos', i + 1));
      line.appendChild(Board.make('span', 'number', r.number));
      line.appendChild(Board.make('span', 'name', r.driver));
      line.appendChild(Board.make('span', 'laps', r.lap));
      line.appendChild(Board.make('span', 'time', Board.time(r.laptime)));
      lines.appendChild(line);
    }
    box.replaceChildren(lines);
  });
})();
